// The end of a sentence the program builds around a text it is given (an
// error text, a reason): the text ends with the program's mark unless it
// ends with a mark of its own ("... could not be opened." is not followed
// by "!").
#pragma once

#include <string>

namespace velmora_text {

inline std::string EndSentence(std::string text, char mark = '!') {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    text.resize(end);
    if (end == 0 || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += mark;
    return text;
}

}  // namespace velmora_text
