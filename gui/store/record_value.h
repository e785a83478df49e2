#pragma once

#include <QString>

// One tagged value of a remote-set record: empty, a number or a text.
class RecordValue
{
public:
    enum class Kind { Empty, Number, Text };

    RecordValue() = default; // empty
    static RecordValue fromNumber(double number);
    static RecordValue fromText(const QString &text);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::Empty; }
    double number() const { return m_number; } // 0 unless kind() is Number
    QString text() const { return m_text; }    // "" unless kind() is Text

    // Captions: empty gives "", a text gives itself, a number its decimal text.
    QString asText() const;

    // The set number as the main window keeps it: a number gives its decimal
    // text, empty gives "0" (no set yet, never ""), a text gives itself.
    QString SetNumberText() const;

private:
    Kind m_kind = Kind::Empty;
    double m_number = 0.0;
    QString m_text;
};
