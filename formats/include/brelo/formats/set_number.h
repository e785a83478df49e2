// Set numbers: the number in record 5 of a remote-set file that names the
// set's folder of signal files.
#pragma once

#include <string_view>

namespace brelo::formats {

// New sets draw their number from 0 to kHighestSetNumber.
inline constexpr int kHighestSetNumber = 67655;
inline constexpr int kSetNumberCount = kHighestSetNumber + 1;

// True when text can name a folder inside the data folder: one or more ASCII
// digits and nothing else (no sign, blank, dot, separator or another script's
// digits), so it can never lead outside.
bool isSetFolderName(std::string_view text);

// True when text names a set that may hold signals: a folder name as above
// that is not zero ("0" is "no set yet", and so is "00").
bool namesSet(std::string_view text);

} // namespace brelo::formats
