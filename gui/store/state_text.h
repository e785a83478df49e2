#pragma once

#include <QString>

#include <optional>

// The main window keeps the open set's number (Text2) and the current remote
// slot (Text4) as text, and every window shares them that way. This is the one
// place that text is read as typed values, so each window reads it alike.

// Text2 while no set is open: what a new program holds and what a remote-set
// file without a set number gives.
inline const QString kNoSetNumberText = QStringLiteral("0");

// Text4 while no remote is current.
inline const QString kNoRemoteSlotText = QStringLiteral("0");

// A set number as the windows hold it: one or more ASCII digits. The text is
// kept as written, because the set folder is named by exactly that text
// ("0735" names the folder "0735").
class SetNumber
{
public:
    // nullopt unless `text` is plain ASCII digits: no sign, blank, separator,
    // dot or other script's digits, so it always names one plain folder inside
    // the data folder (the text may come from a file somebody else wrote).
    static std::optional<SetNumber> fromText(const QString &text);

    const QString &text() const { return m_text; }

    // False when every digit is 0 ("0", "00"): such a number names no set yet.
    bool namesSet() const;

private:
    explicit SetNumber(const QString &text) : m_text(text) {}

    QString m_text;
};

// True when a set-number text names a set: plain digits, not all of them zero
// ("735", "0735"). "0", "00", "", " 7", "-5" or "1e3" name none.
bool namesSet(const QString &setNumberText);

// The remote slot a Text4 text names: exactly "1", "2" or "3". nullopt for
// anything else (kNoRemoteSlotText, " 1", "01"): no remote is current.
std::optional<int> remoteSlotFromText(const QString &text);

// The text a remote slot 1..3 is held as ("1".."3").
QString remoteSlotText(int remoteSlot);
