#pragma once

#include <QString>

class QWidget;

// The program's link to the tools that drive the device, and the file tests
// its readers rely on. Everything runs on the GUI thread.
namespace Module1 {

// True for an existing file that is not a folder (symbolic links are followed).
bool FileExists(const QString &path);

// True when a folder or a file of that name exists.
bool FolderExists(const QString &path);

// How a tool run ended, for callers that tell the user what came of it.
struct ToolRun
{
    // False when the tool did not run: it was not found or could not start
    // (RunAndWait has said so), or another tool was running (it beeped).
    bool ran = false;
    // True when the tool ended by a signal or a crash rather than exiting.
    bool crashed = false;
    int exitCode = -1;
    // What the tool wrote to its standard error, at most the last
    // kMaxErrorOutputBytes; it still reaches brelo's own standard error too.
    QString errorOutput;
};
inline constexpr int kMaxErrorOutputBytes = 4096;

// Starts the tool `tool` ("txbeam" or "rxbeam", no folder) with `argument` as
// its only argument (no shell, blanks and all), and returns when the process
// has ended. Meanwhile a local event loop runs: windows repaint and handlers
// run nested in this call; nothing polls. The result says how it ended.
//
// The tool is looked for in the program's own folder, then in the absolute
// folders of PATH; never in the current folder. A tool that is not found or
// cannot be started: a message box over `parent`'s window (the window whose
// action starts the tool) names it and where it was looked for, and the call
// returns at once.
//
// Only one tool runs at a time, so two never drive the port together: a call
// made while another tool runs (a click handled during the wait) is refused
// with a beep and returns at once without starting anything.
ToolRun RunAndWait(const QString &tool, const QString &argument, QWidget *parent);

// True while RunAndWait (or HoldCommand) waits for a tool.
bool ToolRunning();

// Ends the tool that RunAndWait is waiting for: asks it to stop (SIGTERM),
// and kills it when it has not ended within kStopGraceMs. The waiting
// RunAndWait then returns as after any other end. Does nothing when no tool
// runs. For the capture dialog's close control (a recorder waits for IR
// forever when none arrives).
void StopRunningTool();
inline constexpr int kStopGraceMs = 2000;

// Plays a signal file: "Command does not exist" (title "Command Not Found",
// critical icon) when FileExists(path) is false, otherwise txbeam with path.
// `parent`: the window whose click it is, for placing the message.
void PlayCommand(const QString &path, QWidget *parent);

// Holds a button down: as PlayCommand, but txbeam runs with "--hold" and
// path, its standard input a pipe, so that it repeats the signal's repeat
// frames until ReleaseHold() closes the pipe; then it finishes the frame it
// is in and ends. Returns when the tool has ended; meanwhile the window stays
// responsive as in RunAndWait, and the same refusals and messages apply.
void HoldCommand(const QString &path, QWidget *parent);

// Releases the button HoldCommand holds (closes the tool's standard input).
// Does nothing when no hold runs.
void ReleaseHold();

// Recording: asks before overwriting (over `parent`), then opens the capture
// dialog. Defined with the recording dialogs.
void RecordCommand(const QString &path, QWidget *parent);
// Opens the capture dialog for `path` at once, without the overwrite question:
// the user asked to record again over the capture just made.
void CaptureAgain(const QString &path);

// Runs rxbeam with path and waits (RunAndWait; `parent` is the capture
// dialog). Defined with the recording dialogs.
ToolRun StartCapture(const QString &path, QWidget *parent);

} // namespace Module1
