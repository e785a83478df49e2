// BRELO_PORT, the setting that picks the device txbeam and rxbeam use, and the
// facts about those devices that other programs need without opening one.
#pragma once

#include <string>
#include <string_view>

namespace brelo::formats {

inline constexpr const char *kPortSettingName = "BRELO_PORT";

// Recordings through a kernel IR device are taken every kKernelIrMinSamplePeriodUs,
// or at the device's resolution where that is coarser (up to
// kKernelIrMaxSamplePeriodUs): fine enough for any consumer protocol, and 400000
// samples then hold at least 4 seconds, a press with its repeats.
inline constexpr double kKernelIrMinSamplePeriodUs = 10;
inline constexpr double kKernelIrMaxSamplePeriodUs = 100;
// Kernel IR devices are looked for as /dev/lirc0 to /dev/lirc31.
inline constexpr int kKernelIrDeviceNumbers = 32;

enum class PortDriver {
    Auto,   // unset or empty: the parallel port where there is one, else a kernel IR device
    Ppdev,  // "ppdev": the parallel port through the kernel's ppdev driver
    Direct, // "direct": the parallel port's registers, x86 only
    Lirc,   // "lirc" (the first that can do the job) or "lirc:/dev/lircN"
    Sim,    // "sim:DIR": the simulated device, its files in DIR
    Invalid,
};

struct PortSetting
{
    PortDriver driver = PortDriver::Auto;
    std::string argument; // Lirc: the device path, empty for the first; Sim: the folder
};

// The setting a BRELO_PORT value names; Invalid for anything not understood.
PortSetting parsePortSetting(std::string_view value);

// The data registers of the first and second parallel port.
inline constexpr unsigned long kFirstPortDataRegister = 0x378;
inline constexpr unsigned long kSecondPortDataRegister = 0x278;

// The ppdev device file of the port at dataRegister: devRoot + "/parportN" for
// the N whose base address the kernel lists under procRoot, else parport0 for
// the first port and parport1 for the second.
std::string parallelPortDevicePath(unsigned long dataRegister, const std::string &procRoot = "/proc/sys/dev/parport",
                                   const std::string &devRoot = "/dev");

// True when something is at path as the tools see device files: one they may
// not look at is still there.
bool deviceFilePresent(const std::string &path);

// What an unset BRELO_PORT (PortDriver::Auto) drives: the port at
// dataRegister where its device file is present, else a kernel IR device.
struct AutoDeviceChoice
{
    bool parallelPort = false;
    std::string parallelPortPath; // the device file looked for, present or not
};
AutoDeviceChoice chooseAutoDevice(unsigned long dataRegister, const std::string &procRoot = "/proc/sys/dev/parport",
                                  const std::string &devRoot = "/dev");

} // namespace brelo::formats
