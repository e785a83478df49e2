#include "store/record_value.h"

#include "store/state_text.h"

#include <QLocale>

#include <cmath>

namespace {

// Whole numbers below this print as all their digits; 1e17 lies above 2^53,
// the largest range in which a double holds every whole number exactly.
constexpr double kLargestPlainWholeNumber = 1e17;

QString decimalText(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (number == 0.0)
        return QStringLiteral("0"); // also for -0.0
    if (std::trunc(number) == number && std::fabs(number) < kLargestPlainWholeNumber)
        return QString::number(number, 'f', 0);
    // Shortest text that reads back as the same double: "735.5", "0.1", "1e+20".
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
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
