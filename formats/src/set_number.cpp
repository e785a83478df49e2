#include "brelo/formats/set_number.h"

#include <algorithm>

namespace brelo::formats {

bool isSetFolderName(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool namesSet(std::string_view text)
{
    return isSetFolderName(text) && text.find_first_not_of('0') != std::string_view::npos;
}

} // namespace brelo::formats
