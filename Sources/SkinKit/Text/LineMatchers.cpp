#include "SkinKit/Text/LineMatchers.hpp"

#include <unicode/uchar.h>

#include "SkinKit/Text/Utf8Scan.hpp"

namespace skinkit::LineMatchers {

bool isSpace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isDigit(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLineTerminator(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

constexpr std::size_t none = std::string_view::npos;

struct Line {
    std::string_view text;

    std::size_t size() const { return text.size(); }

    char32_t at(std::size_t i, std::size_t& next) const { return Utf8Scan::decode(text, i, next); }

    // End of the run of white space from `i`; `lastStart` gets the start of its last character
    // (or stays untouched when the run is empty).
    std::size_t skipSpaces(std::size_t i, std::size_t* lastStart = nullptr) const
    {
        while (i < size()) {
            std::size_t next = 0;
            if (!isSpace(at(i, next)))
                break;
            if (lastStart)
                *lastStart = i;
            i = next;
        }
        return i;
    }

    bool digitAt(std::size_t i) const
    {
        std::size_t next = 0;
        return i < size() && isDigit(at(i, next));
    }

    // ICU's "$" without the multi-line option.
    bool endAt(std::size_t e) const
    {
        if (e >= size())
            return true;
        std::size_t next = 0;
        const char32_t c = at(e, next);
        if (next >= size())
            return isLineTerminator(c) && !(c == '\n' && e > 0 && text[e - 1] == '\r');
        if (c == '\r') {
            std::size_t after = 0;
            return at(next, after) == '\n' && after >= size();
        }
        return false;
    }

    // "\s*$" from `i`: only the greedy run can reach an end position.
    bool spacesThenEnd(std::size_t i) const
    {
        const std::size_t u = skipSpaces(i);
        return u == size() || endAt(u);
    }

    // "\s*(.*)\s*$" from `a`: the capture is the greedy one or nothing matches.
    std::optional<Span> restOfLine(std::size_t a) const
    {
        const std::size_t b = skipSpaces(a);
        std::size_t t = b;
        while (t < size()) {
            std::size_t next = 0;
            if (isLineTerminator(at(t, next)))
                break;
            t = next;
        }
        if (!spacesThenEnd(t))
            return std::nullopt;
        return Span{b, t};
    }

    struct Run {
        std::size_t end = 0;
        std::size_t last = none;       // start of the run's last digit
        std::size_t secondLast = none; // start of the one before it
    };

    // The digits from `p` (a digit).
    Run digits(std::size_t p) const
    {
        Run run;
        std::size_t i = p;
        while (i < size()) {
            std::size_t next = 0;
            if (!isDigit(at(i, next)))
                break;
            run.secondLast = run.last;
            run.last = i;
            i = next;
        }
        run.end = i;
        return run;
    }

    // "\s*,?\s*" from `e` followed by a digit: where that digit starts. Inside a run the
    // separator is empty; at a run's end only the greedy separator can reach a digit.
    std::size_t separatorTo(std::size_t e) const
    {
        if (digitAt(e))
            return e;
        std::size_t x = skipSpaces(e);
        if (x < size() && text[x] == ',')
            ++x;
        x = skipSpaces(x);
        return digitAt(x) ? x : none;
    }

    // "(\d+)\s*,?\s*(\d+)" from `p`, in the engine's order of trials.
    std::optional<std::pair<Span, Span>> lastTwo(std::size_t p) const
    {
        const Run run = digits(p);
        if (const std::size_t q = separatorTo(run.end); q != none)
            return std::pair{Span{p, run.end}, Span{q, digits(q).end}};
        if (run.last != none && run.last > p)
            return std::pair{Span{p, run.last}, Span{run.last, run.end}};
        return std::nullopt;
    }
};

} // namespace

std::optional<Span> section(std::string_view text)
{
    const Line line{text};
    const std::size_t w = line.skipSpaces(0);
    if (w >= line.size() || text[w] != '[')
        return std::nullopt;
    const std::size_t p = w + 1;
    // A "]" followed by anything but blanks cannot end the name, so only the last one can.
    const std::size_t close = text.rfind(']');
    if (close == none || close <= p)
        return std::nullopt;
    for (std::size_t i = p; i < close;) {
        std::size_t next = 0;
        if (isLineTerminator(line.at(i, next)))
            return std::nullopt;
        i = next;
    }
    if (!line.spacesThenEnd(close + 1))
        return std::nullopt;
    return Span{p, close};
}

std::optional<Property> property(std::string_view text)
{
    const Line line{text};
    std::size_t lastSpace = none;
    const std::size_t w = line.skipSpaces(0, &lastSpace);
    // First trial: the key starts after all leading blanks.
    if (w < line.size() && text[w] != ';') {
        std::size_t next = 0;
        line.at(w, next);
        if (const std::size_t q = text.find('=', next); q != none) {
            if (auto value = line.restOfLine(q + 1))
                return Property{Span{w, q}, *value};
        }
        // Giving back blanks changes the "=" found only when the key would start with one.
        if (text[w] != '=')
            return std::nullopt;
    }
    // Then the last leading blank becomes the key's first character; earlier ones find the same "=".
    if (w > 0) {
        if (const std::size_t q = text.find('=', w); q != none) {
            if (auto value = line.restOfLine(q + 1))
                return Property{Span{lastSpace, q}, *value};
        }
    }
    return std::nullopt;
}

std::optional<Viscolor> viscolor(std::string_view text)
{
    const Line line{text};
    const std::size_t w = line.skipSpaces(0);
    if (!line.digitAt(w))
        return std::nullopt;
    const Line::Run first = line.digits(w);
    const std::size_t q = line.separatorTo(first.end);
    // The first group takes the whole run, then gives back one digit, then two.
    if (q != none) {
        if (auto rest = line.lastTwo(q))
            return Viscolor{Span{w, first.end}, rest->first, rest->second};
        if (first.last > w)
            return Viscolor{Span{w, first.last}, Span{first.last, first.end}, Span{q, line.digits(q).end}};
    }
    if (first.secondLast != none && first.secondLast > w)
        return Viscolor{Span{w, first.secondLast}, Span{first.secondLast, first.last}, Span{first.last, first.end}};
    return std::nullopt;
}

} // namespace skinkit::LineMatchers
