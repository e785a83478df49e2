#include "store/record_value.h"

#include "brelo/formats/remote_set_record.h"
#include "store/state_text.h"

namespace {

QString decimalText(double number)
{
    return QString::fromStdString(brelo::formats::numberText(number));
}

} // namespace

RecordValue RecordValue::fromNumber(double number)
{
    RecordValue value;
    value.m_kind = Kind::Number;
    value.m_number = number;
    return value;
}

RecordValue RecordValue::fromText(const QString &text)
{
    RecordValue value;
    value.m_kind = Kind::Text;
    value.m_text = text;
    return value;
}

QString RecordValue::asText() const
{
    switch (m_kind) {
    case Kind::Empty:
        return QString();
    case Kind::Number:
        return decimalText(m_number);
    case Kind::Text:
        return m_text;
    }
    return QString();
}

QString RecordValue::SetNumberText() const
{
    // An empty record 5 means "no set yet", which the main window keeps as "0".
    if (m_kind == Kind::Empty)
        return kNoSetNumberText;
    return asText();
}
