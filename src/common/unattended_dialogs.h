// The dialogs of a run with no one at the screen, and the stderr echo of the log's error lines.
// Neither needs a widget, so the unattended program has them without any window library.
#pragma once

#include "dialogs.h"

#include <string>
#include <vector>

namespace dalmoset {

// Every message goes to the program log and to stderr, every question takes its default, inputs
// and folder choices are cancelled; nothing ever waits.
class UnattendedDialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageKind kind) override;
    bool AskYesNo(const std::string& caption, const std::string& text, bool defaultYes) override;
    std::optional<std::string> InputText(const std::string& caption, const std::string& prompt,
                                         const std::string& initial, bool secret) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
};

// Whether a log line reports an error: "ERROR:" or the suite's "FEIL:".
bool IsErrorLine(const std::string& line);

// Error lines of the program log go to standard error, each once: the unattended dialogs' own
// lines are left out, as they print themselves, and a line the same as one already echoed too.
// Returns the sink's id.
int EchoLogErrorsToStderr();

// While one lives, the echo holds error lines back instead of printing them; on its end they are
// printed in order, except those its owner drops (a sign-in whose last line will carry the same
// cause). Holds nest.
class HeldErrorEcho {
public:
    HeldErrorEcho();
    ~HeldErrorEcho();
    HeldErrorEcho(const HeldErrorEcho&) = delete;
    HeldErrorEcho& operator=(const HeldErrorEcho&) = delete;
    // Lines whose text after the marker lies within `text` are not printed.
    void DropWhatIsIn(const std::string& text) { drop_ = text; }

private:
    std::vector<std::string> before_;
    std::string drop_;
};

// A line of a run's log on standard output - except an error line while the echo above is on: that
// one goes to standard error instead, unless the echo printed it already. A scheduler that keeps
// both streams (the journal, cron's mail) would otherwise show it twice.
void PrintRunLogLine(const std::string& line);

// Installs the unattended dialogs as the current ones (the platform hooks keep their defaults).
void InstallUnattendedDialogs();

}  // namespace dalmoset
