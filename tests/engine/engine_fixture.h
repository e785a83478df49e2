#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "engine/beam_engine.h"
#include "scripted_port.h"

namespace brelo::testing {

// Routes the engine to a scripted port on port 1 and counts SIGTERMs that
// reach the process, so tests can see when a deferred signal is handled.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setPortBackend(&backend_);
        IRSetPort(1);
        ::unsetenv("BRELO_RX_TIMEOUT");
        gTermsHandled = 0;
        struct sigaction action
        {};
        action.sa_handler = [](int) { gTermsHandled = gTermsHandled + 1; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &savedTermAction_);
    }

    void TearDown() override
    {
        setPortBackend(nullptr);
        IRSetPort(1);
        ::unsetenv("BRELO_RX_TIMEOUT");
        sigaction(SIGTERM, &savedTermAction_, nullptr);
    }

    ScriptedBackend backend_;

private:
    struct sigaction savedTermAction_
    {};
};

} // namespace brelo::testing
