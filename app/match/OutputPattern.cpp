#include "app/match/OutputPattern.h"

// A pattern is scanned once from left to right. Each "%" begins either "%%" or the one
// conversion: an optional "0" flag, an optional width of one or two digits and the letter
// "d". Expansion writes the decimal number itself, padded on the left with zeros (flag "0")
// or spaces up to the width, so no user text ever reaches a printf-style formatter.

namespace OutputPattern {
namespace {

constexpr int kMaxWidthDigits = 2;
// The numbers a pattern is expanded with are ints from 1 up: at most ten digits.
constexpr size_t kMaxNumberDigits = 10;
constexpr long long kMaxNumber = 2147483647LL;

// One parsed piece of a pattern: either literal text or the number conversion.
struct Conversion {
    bool zeroPad = false;
    int width = 0;
};

// Parses the conversion whose "%" is at pattern[start]; on success *end is the index after
// the conversion letter. "%%" is reported through *literalPercent.
bool ParsePercent(const std::string& pattern, size_t start, size_t* end, bool* literalPercent,
                  Conversion* conversion, std::string* reason) {
    size_t i = start + 1;
    if (i < pattern.size() && pattern[i] == '%') {
        *literalPercent = true;
        *end = i + 1;
        return true;
    }
    *literalPercent = false;
    Conversion parsed;
    if (i < pattern.size() && pattern[i] == '0') {
        parsed.zeroPad = true;
        i++;
    }
    int digits = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        if (++digits > kMaxWidthDigits) {
            *reason = "the field width of the scene number has more than two digits";
            return false;
        }
        parsed.width = parsed.width * 10 + (pattern[i] - '0');
        i++;
    }
    if (i >= pattern.size() || pattern[i] != 'd') {
        *reason = "only %d, %Nd, %0Nd and %% may follow a % sign";
        return false;
    }
    *conversion = parsed;
    *end = i + 1;
    return true;
}

}  // namespace

bool Validate(const std::string& pattern, bool* hasNumber, std::string* reason) {
    if (pattern.empty()) {
        *reason = "the file name is empty";
        return false;
    }
    int conversions = 0;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            i++;
            continue;
        }
        size_t end = 0;
        bool literalPercent = false;
        Conversion conversion;
        if (!ParsePercent(pattern, i, &end, &literalPercent, &conversion, reason)) return false;
        if (!literalPercent && ++conversions > 1) {
            *reason = "more than one scene number conversion";
            return false;
        }
        i = end;
    }
    *hasNumber = conversions == 1;
    return true;
}

std::string Expand(const std::string& pattern, int sceneNumber) {
    std::string result;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            result += pattern[i++];
            continue;
        }
        size_t end = 0;
        bool literalPercent = false;
        Conversion conversion;
        std::string unused;
        if (!ParsePercent(pattern, i, &end, &literalPercent, &conversion, &unused)) {
            // Not reached for validated patterns; keep the text as it is.
            result += pattern[i++];
            continue;
        }
        if (literalPercent) {
            result += '%';
        } else {
            std::string number = std::to_string(sceneNumber);
            if (static_cast<int>(number.size()) < conversion.width) {
                number.insert(0, conversion.width - number.size(), conversion.zeroPad ? '0' : ' ');
            }
            result += number;
        }
        i = end;
    }
    return result;
}

bool CanExpandTo(const std::string& pattern, const std::string& name) {
    // The text before the conversion, as Expand writes it; without a conversion the pattern
    // names one file.
    size_t conversionAt = std::string::npos;
    for (size_t i = 0; i < pattern.size() && conversionAt == std::string::npos;) {
        if (pattern[i] != '%') {
            i++;
            continue;
        }
        size_t end = 0;
        bool literalPercent = false;
        Conversion conversion;
        std::string unused;
        if (!ParsePercent(pattern, i, &end, &literalPercent, &conversion, &unused)) return false;
        if (!literalPercent) conversionAt = i;
        i = end;
    }
    if (conversionAt == std::string::npos) return name == Expand(pattern, 0);
    const std::string prefix = Expand(pattern.substr(0, conversionAt), 0);
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    // The number follows its padding; any leading run of its digits may be the number, the
    // rest of the name then being the text after the conversion. Expand decides.
    size_t digitsStart = prefix.size();
    while (digitsStart < name.size() && name[digitsStart] == ' ') digitsStart++;
    long long value = 0;
    for (size_t end = digitsStart; end < name.size() && end - digitsStart < kMaxNumberDigits;
         end++) {
        if (name[end] < '0' || name[end] > '9') break;
        value = value * 10 + (name[end] - '0');
        if (value >= 1 && value <= kMaxNumber && Expand(pattern, static_cast<int>(value)) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace OutputPattern
