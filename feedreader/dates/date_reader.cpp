#include "feedreader/dates/date_reader.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "feedreader/dates/tzif.hpp"
#include "feedreader/dates/zones.hpp"
#include "feedreader/text/utf8.hpp"

namespace feedreader {

namespace {

// ---- The catalogue -----------------------------------------------------------------------
//
// Each form is written as literal text and fields in braces. Literal text matches exactly,
// letter case included; a space matches a run of one or more U+0020. The fields:
//   {WKD} {WEEKDAY}   weekday name, three letters or in full; read and ignored
//   {MTH} {MONTH}     month name, three letters or in full
//   {YYYY} {YY}       year in four digits; in two characters (69..99 are 19xx, else 20xx)
//   {MM} {M}          month in two digits; in one or two
//   {DD} {D}          day in two digits; in one or two
//   {H} {h} {hh}      hour 0..23 in one or two digits; 12-hour clock in one or two; in two
//   {mm} {m}          minute in two digits; in one or two
//   {ss} {s}          second in two digits; in one or two
//   {.F}              tenths: a point or a comma and one digit
//   {AM/PM} {am/pm}   the 12-hour clock's marker, in that case only
//   {ZONE}            a zone name
//   {+HHMM} {+HH:MM} {+HH} {+HH:MM:SS}   a numeric offset from UTC
//   {Z+HH:MM}         "Z" for UTC, or an offset as {+HH:MM}
// Two literals carry a meaning: -700 is the offset seven hours west, and p.m. the marker PM.

// Forms whose zone names are resolved through the local zone alone. The forms that begin
// with a literal 6 read no year; they give year 0.
constexpr std::string_view localForms[] = {
    "{DD} {MTH} {YY} {H}:{mm} {ZONE}",                          // RFC 822
    "{DD} {MTH} {YY} {H}:{mm} {+HHMM}",                         // RFC 822, numeric zone
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}{Z+HH:MM}",                  // RFC 3339
    "{WKD} {MTH} {D} {H}:{mm}:{ss} {ZONE} {YYYY}",
    "{WKD} {MTH} {DD} {H}:{mm}:{ss} {+HHMM} {YYYY}",
    "{WEEKDAY}, {DD}-{MTH}-{YY} {H}:{mm}:{ss} {ZONE}",          // RFC 850
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",           // RFC 1123, numeric zone
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",            // RFC 1123
    "{WKD} {MTH} {D} {H}:{mm}:{ss} {YYYY}",                     // ANSI C asctime
    "{WKD}, {MONTH} {D} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {MTH} {D} {YYYY} {H}:{mm}:{ss} -700",
    "{WKD}, {MTH} {D} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD} {MTH} {D} {H}:{mm} {YYYY}",
    "{WKD} {MTH} {DD}, {YYYY} {h}:{mm} {am/pm}",
    "{WKD} {MTH} {DD} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD} {MTH} {DD} {YYYY} {H}:{mm}:{ss} GMT{+HHMM} ({ZONE})", // JavaScript's Date.toString
    "{WEEKDAY}, {MONTH} {D}, {YYYY} {hh}:{mm} {AM/PM}",
    "{WEEKDAY}, {MONTH} {D}, {YYYY}",
    "{WEEKDAY}, {MONTH} {DD}, {YYYY}",
    "{WEEKDAY}, {D} {MONTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WEEKDAY}, {D} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WEEKDAY}, {DD} {MONTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WEEKDAY}, {DD} {MONTH} {YYYY} {H}:{mm}:{ss}",
    "{WKD}, {D} {MONTH} {YYYY}, {H}:{mm} {+HHMM}",
    "{WKD}, {D} {MONTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {D} {MONTH} {YYYY}",
    "{WKD}, {D} {MTH} {YYYY} {h}:{mm}:{ss} {AM/PM} {+HHMM}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{m}:{s} {+HHMM} GMT",
    "{WKD}, {D}, {MTH} {YYYY} {H}:{m}",
    "{WKD}, {D} {MTH} {YYYY}, {H}:{mm} {+HHMM}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm} {+HHMM}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss} UT",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM} {ZONE}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss}{+HHMM}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}",
    "{WKD},{D} {MTH} {YYYY}",
    "{WKD}, {D} {MTH} {YYYY}",
    "{WKD}, {D} {MTH} {YY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {YYYY}-{MM}-{DD} {H}:{mm}",
    "{WKD}, {DD} {MONTH} {YYYY}",
    "{WKD}, {DD} {MTH} {YYYY} {H} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} Z",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} UT",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}{+HH:MM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} GMT{+HHMM}",
    "{WKD},{DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HH:MM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} -{+HHMM}",
    "{WKD} {DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HH}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} 00",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{m}:{s} Z",
    "{WKD}, {DD} {MTH} {YYYY}",
    "{MONTH} {D}, {YYYY} {h}:{mm} {AM/PM}",
    "{MONTH} {D}, {YYYY}, {h}:{mm} p.m.",
    "{MONTH} {D}, {YYYY} {H}:{mm}:{ss}",
    "{MONTH} {D}, {YYYY} {hh}:{mm} {AM/PM}",
    "{MONTH} {D}, {YYYY}",
    "{MONTH} {DD}, {YYYY} {H}:{mm}",
    "{MONTH} {DD}, {YYYY} {hh}:{mm} {AM/PM}",
    "{MONTH} {DD}, {YYYY}",
    "{MTH} {D}, {YYYY} {h}:{mm}:{ss} {AM/PM}",
    "{MTH} {D}, {YYYY}",
    "{MTH} {DD} {YYYY} {hh}:{mm}:{ss}{AM/PM}",
    "{MTH} {DD}, {YYYY}",
    "6/{M}/{D} {H}:{mm}",
    "6-{M}-{D} {H}:{mm}",
    "{D} {MONTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{D} {MONTH} {YYYY}",
    "{D} {MTH} {YYYY} {H}:{mm}:{ss} Z",
    "{D} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{D} {MTH} {YYYY}",
    "{D}.{M}.{YYYY} {H}:{mm}:{ss}",
    "{D}/{M}/{YYYY}",
    "{D}-{M}-{YYYY}",
    "{YYYY} {MONTH} {DD}",
    "{YYYY}-{M}-{D}T{H}:{mm}:{ss}Z",
    "{YYYY}-{M}-{D} {H}:{mm}:{ss}",
    "{YYYY}-{M}-{D}",
    "{YYYY}-{M}-{DD}T{H}:{mm}:{ss}Z",
    "{YYYY}-{MM}-{DD}T{H}:{mm}Z",
    "{YYYY}-{MM}-{DD}T{H}:{mm}{+HH:MM}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}Z",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}{+HH:MM:SS}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}:{+HHMM}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}{+HHMM}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}{+HH:MM}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss} {+HHMM}",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}:00",
    "{YYYY}-{MM}-{DD}T{H}:{mm}:{ss}",
    "{YYYY}-{MM}-{DD} at {H}:{mm}:{ss}",
    "{YYYY}-{MM}-{DD} {H}:{mm}:{ss}Z",
    "{YYYY}-{MM}-{DD} {H}:{mm}:{ss}{+HHMM}",
    "{YYYY}-{MM}-{DD} {H}:{mm}:{ss}{+HH:MM}",
    "{YYYY}-{MM}-{DD} {H}:{mm}:{ss} {+HHMM}",
    "{YYYY}-{MM}-{DD} {H}:{mm}",
    "{YYYY}-{MM}-{DD} 00:00:00{.F} {H}:{mm}:{ss}{.F} {+HHMM}",
    "{YYYY}/{MM}/{DD}",
    "{YYYY}-{MM}-{DD}",
    "{H}:{mm} {DD}.{MM}.{YYYY} {+HHMM}",
    "{M}/{D}/{YYYY} {h}:{mm}:{ss} {AM/PM}",
    "{M}/{D}/{YYYY}",
    "{YY}/{M}/{D} {H}:{mm}",
    "{YY}-{M}-{D} {H}:{mm}",
    "{DD} {WEEKDAY}, {MTH} {YYYY} {H}:{mm}",
    "{DD} {MTH} {YYYY} {H}:{mm}:{ss} UT",
    "{DD} {MTH} {YYYY} {H}:{mm}:{ss} {+HHMM}",
    "{DD} {MTH} {YYYY} {H}:{mm}:{ss}",
    "{DD} {MTH} {YYYY}",
    "{DD}.{MM}.{YYYY} {H}:{mm}:{ss}",
    "{DD}/{MM}/{YYYY} {H}:{mm}:{ss}",
    "{DD}.{MM}.{YYYY} {H}:{mm}",
    "{DD}/{MM}/{YYYY} - {H}:{mm}",
    "{DD}.{MM}.{YYYY} {+HHMM}",
    "{DD}/{MM}/{YYYY}",
    "{DD}-{MM}-{YYYY}",
    "{MM}/{DD}/{YYYY} {h}:{mm} {AM/PM}",
    "{MM}/{DD}/{YYYY} - {H}:{mm}",
    "{MM}/{DD}/{YYYY}",
    "{MM}-{DD}-{YYYY}",
};

// Forms that end in a zone name which, when the local zone does not know it, is looked up
// in the time-zone database. Tried after all of the above. The form without {YYYY} or {YY}
// gives year 0.
constexpr std::string_view databaseForms[] = {
    "{WKD}, {MONTH} {DD}, {YYYY}, {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {MONTH} {DD}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {MTH} {D}, {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {MTH} {D} {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {MTH} {D}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD} {MTH} {D} {H}:{mm}:{ss} {YYYY} {ZONE}",
    "{WKD}, {MTH} {DD},{YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WEEKDAY}, {MONTH} {D}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WEEKDAY}, {D} {MONTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WEEKDAY}, {D} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WEEKDAY}, {DD} {MONTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {D} {MONTH} {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {D} {MONTH} {YYYY}, {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {D} {MONTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{m}:{s} {ZONE}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss}{ZONE}",
    "{WKD}, {D} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD} {D} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "mon,{D} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {D} {MTH} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {D} {MTH} {YY} {H}:{mm}:{ss} {ZONE}",
    "{WKD},{DD} {MONTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {DD} {MTH} {YYYY} {h}:{mm}:{ss} {AM/PM} {ZONE}",
    "{WKD},{DD} {MTH} {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm} {ZONE}",
    "{WKD}, {DD} {MTH} {YYYY}, {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss}{ZONE}",
    "{WKD}, {DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD} , {DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{WKD}, {DD} {MTH} {YY} {H}:{mm}:{ss} {ZONE}",
    "{MONTH} {D}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{MONTH} {DD}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{MTH} {D}, {YYYY} {h}:{mm}:{ss} {AM/PM} {ZONE}",
    "{MTH} {D}, {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{D} {MONTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{D} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{YYYY}-{MM}-{DD} {H}:{mm}:{ss} {ZONE}",
    "{M}/{D}/{YYYY} {h}:{mm}:{ss} {AM/PM} {ZONE}",
    "{M}/{D}/{YYYY} {H}:{mm}:{ss} {ZONE}",
    "{DD} {MTH} {YYYY} {H}:{mm} {ZONE}",
    "{DD} {MTH} {YYYY} {H}:{mm}:{ss} {ZONE}",
    "{DD}/{MM}/{YYYY} {H}:{mm} {ZONE}",
    "{DD}-{MM}-{YYYY} {H}:{mm}:{ss} {ZONE}",
    "{MM}/{DD}/{YYYY} {H}:{mm}:{ss} {ZONE}",
};

// ---- Forms compiled to steps, at compile time ----------------------------------------

enum class Op : uint8_t {
    space,          // a run of one or more U+0020
    literal,        // text that must stand exactly
    minus700,       // the literal -700: seven hours west
    pmLiteral,      // the literal p.m.: the marker PM
    weekdayShort,   // {WKD}
    weekdayLong,    // {WEEKDAY}
    monthShort,     // {MTH}
    monthLong,      // {MONTH}
    year4,          // {YYYY}
    year2,          // {YY}
    month2,         // {MM}
    month1,         // {M}
    day2,           // {DD}
    day1,           // {D}
    hour1,          // {H}
    hour12,         // {h}
    hour12Two,      // {hh}
    minute2,        // {mm}
    minute1,        // {m}
    second2,        // {ss}
    second1,        // {s}
    tenths,         // {.F}
    markerUpper,    // {AM/PM}
    markerLower,    // {am/pm}
    zoneName,       // {ZONE}
    offsetHHMM,     // {+HHMM}
    offsetHH_MM,    // {+HH:MM}
    offsetHH,       // {+HH}
    offsetHH_MM_SS, // {+HH:MM:SS}
    offsetZ,        // {Z+HH:MM}
};

struct Step {
    Op op = Op::space;
    std::string_view text;  // a literal's text
    bool fraction = false;  // {ss} or {s} not followed by {.F}: a fraction may follow
};

constexpr size_t maxSteps = 24;

struct Form {
    std::array<Step, maxSteps> steps{};
    uint8_t count = 0;
};

struct FieldName {
    std::string_view name;
    Op op;
};
constexpr FieldName fieldNames[] = {
    {"WKD", Op::weekdayShort},  {"WEEKDAY", Op::weekdayLong}, {"MTH", Op::monthShort},
    {"MONTH", Op::monthLong},   {"YYYY", Op::year4},          {"YY", Op::year2},
    {"MM", Op::month2},         {"M", Op::month1},            {"DD", Op::day2},
    {"D", Op::day1},            {"H", Op::hour1},             {"h", Op::hour12},
    {"hh", Op::hour12Two},      {"mm", Op::minute2},          {"m", Op::minute1},
    {"ss", Op::second2},        {"s", Op::second1},           {".F", Op::tenths},
    {"AM/PM", Op::markerUpper}, {"am/pm", Op::markerLower},   {"ZONE", Op::zoneName},
    {"+HHMM", Op::offsetHHMM},  {"+HH:MM", Op::offsetHH_MM},  {"+HH", Op::offsetHH},
    {"+HH:MM:SS", Op::offsetHH_MM_SS}, {"Z+HH:MM", Op::offsetZ},
};

// Runs only at compile time, so a notation it cannot read stops the build.
consteval Form compileForm(std::string_view notation) {
    Form form;
    auto push = [&form](Step step) {
        if (form.count == maxSteps) throw "form has too many steps";
        form.steps[form.count++] = step;
    };
    size_t i = 0;
    while (i < notation.size()) {
        if (notation[i] == '{') {
            const size_t close = notation.find('}', i);
            if (close == std::string_view::npos) throw "unclosed field";
            const std::string_view name = notation.substr(i + 1, close - i - 1);
            bool known = false;
            for (const FieldName& f : fieldNames) {
                if (f.name == name) {
                    push(Step{f.op, {}, false});
                    known = true;
                }
            }
            if (!known) throw "unknown field";
            i = close + 1;
        } else if (notation[i] == ' ') {
            if (form.count > 0 && form.steps[form.count - 1].op == Op::space) throw "two spaces in a row";
            push(Step{Op::space, {}, false});
            ++i;
        } else {
            size_t end = i;
            while (end < notation.size() && notation[end] != '{' && notation[end] != ' ') ++end;
            const std::string_view text = notation.substr(i, end - i);
            const Op op = text == "-700" ? Op::minus700 : text == "p.m." ? Op::pmLiteral : Op::literal;
            push(Step{op, text, false});
            i = end;
        }
    }
    if (form.count == 0 || form.steps[0].op == Op::space || form.steps[form.count - 1].op == Op::space)
        throw "a form begins and ends with something other than a space";
    for (uint8_t k = 0; k < form.count; ++k) {
        Step& step = form.steps[k];
        if (step.op == Op::second2 || step.op == Op::second1)
            step.fraction = k + 1 == form.count || form.steps[k + 1].op != Op::tenths;
    }
    return form;
}

// Forms are numbered in the order they are tried: the local forms, then the database forms.
constexpr size_t localFormCount = std::size(localForms);
constexpr size_t formCount = localFormCount + std::size(databaseForms);
static_assert(formCount < 255, "form numbers are bytes, and 255 means none");
constexpr uint8_t noForm = 255;

consteval std::array<Form, formCount> compileAll() {
    std::array<Form, formCount> forms{};
    for (size_t n = 0; n < formCount; ++n)
        forms[n] = compileForm(n < localFormCount ? localForms[n] : databaseForms[n - localFormCount]);
    return forms;
}

constexpr std::array<Form, formCount> compiledForms = compileAll();

// The last byte of a text decides which forms can end on it: a form can only read a text
// whose last byte its last step can end with.
enum ByteClass : uint8_t { byteUpper, byteLower, byteDigit, byteOther, byteClassCount };

constexpr ByteClass byteClassOf(char c) {
    if (c >= 'A' && c <= 'Z') return byteUpper;
    if (c >= 'a' && c <= 'z') return byteLower;
    if (c >= '0' && c <= '9') return byteDigit;
    return byteOther;
}

// Whether a step, as a form's last, can end on a byte of the class.
consteval bool canEndOn(const Step& step, ByteClass cls) {
    switch (step.op) {
    case Op::weekdayShort:
    case Op::weekdayLong:
    case Op::monthShort:
    case Op::monthLong: return cls == byteUpper || cls == byteLower;
    case Op::markerUpper: return cls == byteUpper;
    case Op::markerLower: return cls == byteLower;
    // UTC, GMT, ChST and runs of capitals end in a capital; GMT+3 and +03 in a digit.
    case Op::zoneName:
    case Op::offsetZ: return cls == byteUpper || cls == byteDigit;
    case Op::literal:
    case Op::minus700:
    case Op::pmLiteral: return byteClassOf(step.text.back()) == cls;
    case Op::space: return true;
    default: return cls == byteDigit; // numbers, and seconds with any fraction
    }
}

// ---- The catalogue as a prefix tree ------------------------------------------------------
//
// Forms that begin alike share the reading of their common beginning: the catalogue is
// compiled into a tree whose paths from the root are the forms' steps. The reader walks it
// depth first and keeps the lowest-numbered form that reads the whole text, skipping every
// branch whose forms all come after the best found so far, so an earlier form always wins.

struct Node {
    // The lowest-numbered form below this node, the node's own included, that can end on
    // a byte of each class.
    std::array<uint8_t, byteClassCount> earliest{noForm, noForm, noForm, noForm};
    uint8_t earliestAny = noForm; // the least of those
    uint8_t ends = noForm;        // the lowest-numbered form whose last step this is
    uint8_t childCount = 0;
    uint16_t firstChild = 0;      // children lie side by side, in order of earliestAny
    Step step;                    // the step this node reads; none at the root
};

consteval size_t stepTotal() {
    size_t total = 0;
    for (const Form& form : compiledForms) total += form.count;
    return total;
}

consteval bool sameStep(const Step& a, const Step& b) {
    return a.op == b.op && a.fraction == b.fraction && a.text == b.text;
}

// The tree with children kept as linked lists, in creation order.
struct LooseTree {
    std::array<Node, stepTotal() + 1> nodes{};
    std::array<uint16_t, stepTotal() + 1> parent{};
    std::array<uint16_t, stepTotal() + 1> firstChild{};
    std::array<uint16_t, stepTotal() + 1> nextSibling{}; // 0: none (the root is no one's sibling)
    uint16_t size = 1;
};

consteval LooseTree growTree() {
    LooseTree t;
    for (size_t n = 0; n < formCount; ++n) {
        const Form& form = compiledForms[n];
        uint16_t at = 0;
        for (uint8_t k = 0; k < form.count; ++k) {
            uint16_t child = t.firstChild[at], last = 0;
            while (child && !sameStep(t.nodes[child].step, form.steps[k])) {
                last = child;
                child = t.nextSibling[child];
            }
            if (!child) {
                child = t.size++;
                t.nodes[child].step = form.steps[k];
                t.parent[child] = at;
                if (last)
                    t.nextSibling[last] = child;
                else
                    t.firstChild[at] = child;
            }
            at = child;
        }
        // A later form with the same steps as an earlier one never decides.
        if (t.nodes[at].ends == noForm) t.nodes[at].ends = static_cast<uint8_t>(n);
    }
    // Children are made after their parents, so one backward pass carries each subtree's
    // earliest forms up to the root.
    for (uint16_t id = t.size; id-- > 0;) {
        Node& node = t.nodes[id];
        for (uint8_t cls = 0; cls < byteClassCount; ++cls) {
            const bool endsHere = node.ends != noForm && canEndOn(node.step, static_cast<ByteClass>(cls));
            if (endsHere && node.ends < node.earliest[cls]) node.earliest[cls] = node.ends;
        }
        if (id == 0) break;
        Node& up = t.nodes[t.parent[id]];
        for (uint8_t cls = 0; cls < byteClassCount; ++cls)
            if (node.earliest[cls] < up.earliest[cls]) up.earliest[cls] = node.earliest[cls];
    }
    return t;
}

constexpr LooseTree looseTree = growTree();
constexpr size_t nodeCount = looseTree.size;

struct PrefixTree {
    std::array<Node, nodeCount> nodes{}; // the root first
    size_t depth = 0;                    // the most steps of any form
};

consteval uint8_t earliestOf(const Node& node) {
    uint8_t e = noForm;
    for (const uint8_t f : node.earliest) e = f < e ? f : e;
    return e;
}

consteval PrefixTree buildTree() {
    const LooseTree& t = looseTree;
    PrefixTree tree;
    // Number the nodes breadth first, each node's children together and ordered by their
    // earliest form, the likely winner first.
    std::array<uint16_t, nodeCount> looseId{};
    size_t numbered = 1;
    for (size_t id = 0; id < nodeCount; ++id) {
        Node& node = tree.nodes[id];
        node = t.nodes[looseId[id]];
        node.earliestAny = earliestOf(node);
        node.firstChild = static_cast<uint16_t>(numbered);
        node.childCount = 0;
        for (uint16_t c = t.firstChild[looseId[id]]; c; c = t.nextSibling[c]) {
            size_t k = numbered++;
            while (k > node.firstChild && earliestOf(t.nodes[looseId[k - 1]]) > earliestOf(t.nodes[c])) {
                looseId[k] = looseId[k - 1];
                --k;
            }
            looseId[k] = c;
            ++node.childCount;
        }
    }
    for (const Form& form : compiledForms) tree.depth = form.count > tree.depth ? form.count : tree.depth;
    return tree;
}

constexpr PrefixTree tree = buildTree();

// ---- Reading one form ----------------------------------------------------------------------

enum class Marker : uint8_t { none, am, pm };

// What a form read. Plain data without defaults, so that the reader's stack of states costs
// nothing to set up; startFields is the state before any step.
struct Fields {
    int32_t year;
    int8_t month;
    int8_t day;
    int8_t hour;
    int8_t minute;
    int8_t second;
    Marker marker;
    bool utc;       // {ZONE} read UTC, or {Z+HH:MM} read Z
    bool hasOffset; // a numeric offset was read
    int32_t nanos;
    int32_t offset;        // seconds east of UTC
    std::string_view zone; // the zone name read, if any
};

// A form that reads no year gives year 0.
constexpr Fields startFields{0, 1, 1, 0, 0, 0, Marker::none, false, false, 0, 0, {}};

constexpr std::string_view weekdaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view weekdaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                             "Saturday"};
constexpr std::string_view monthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view monthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char asciiLower(char c) { return isUpper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }

// Reads the date text left to right; each read either advances past what it took or fails.
struct Cursor {
    std::string_view s;
    size_t pos = 0;

    bool digitAt(size_t i) const { return i < s.size() && isDigit(s[i]); }
    int digit(size_t i) const { return s[i] - '0'; }

    // Exactly n digits.
    int fixedDigits(int n) {
        int value = 0;
        for (int k = 0; k < n; ++k) {
            if (!digitAt(pos)) return -1;
            value = value * 10 + digit(pos++);
        }
        return value;
    }
    // One digit, or two when two follow.
    int oneOrTwoDigits() {
        if (!digitAt(pos)) return -1;
        int value = digit(pos++);
        if (digitAt(pos)) value = value * 10 + digit(pos++);
        return value;
    }
    // The first name, in calendar order, that the text begins with, whatever the case of its
    // letters; its index, or -1.
    template <size_t N>
    int name(const std::string_view (&names)[N]) {
        for (size_t k = 0; k < N; ++k) {
            const std::string_view n = names[k];
            if (s.size() - pos < n.size()) continue;
            bool same = true;
            for (size_t j = 0; j < n.size() && same; ++j) same = asciiLower(s[pos + j]) == asciiLower(n[j]);
            if (same) {
                pos += n.size();
                return static_cast<int>(k);
            }
        }
        return -1;
    }
    bool literal(std::string_view text) {
        // Literals are a few bytes long: compared in place, without a call.
        if (s.size() - pos < text.size()) return false;
        for (size_t i = 0; i < text.size(); ++i)
            if (s[pos + i] != text[i]) return false;
        pos += text.size();
        return true;
    }
    // "+" or "-": 1 or -1; 0 when neither stands here.
    int sign() {
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) return s[pos++] == '+' ? 1 : -1;
        return 0;
    }
};

bool readOffset(Cursor& c, Fields& f, bool minutes, bool colon, bool seconds) {
    const int sign = c.sign();
    if (sign == 0) return false;
    // The digits are not range-tested: any two count.
    const int hours = c.fixedDigits(2);
    if (hours < 0) return false;
    int32_t value = hours * 3600;
    if (minutes) {
        if (colon && !c.literal(":")) return false;
        const int mins = c.fixedDigits(2);
        if (mins < 0) return false;
        value += mins * 60;
    }
    if (seconds) {
        if (!c.literal(":")) return false;
        const int secs = c.fixedDigits(2);
        if (secs < 0) return false;
        value += secs;
    }
    f.hasOffset = true;
    f.offset = sign * value;
    return true;
}

// A sign followed by digits whose value is 0 to 23: the position after the digits, or 0.
size_t signedHourEnd(const Cursor& c, size_t at) {
    if (at >= c.s.size() || (c.s[at] != '+' && c.s[at] != '-')) return 0;
    size_t end = at + 1;
    int value = 0;
    while (end < c.s.size() && isDigit(c.s[end])) {
        if (value <= 23) value = value * 10 + c.digit(end);
        ++end;
    }
    return end > at + 1 && value <= 23 ? end : 0;
}

bool readZoneName(Cursor& c, Fields& f) {
    const std::string_view rest = c.s.substr(c.pos);
    size_t len = 0;
    if (rest.starts_with("UTC")) {
        f.utc = true;
        len = 3;
    } else if (rest.starts_with("ChST") || rest.starts_with("MeST")) {
        len = 4;
    } else if (rest.starts_with("GMT")) {
        // GMT with a signed hour, as in GMT+3 or GMT-10; otherwise GMT alone, leaving any
        // longer offset to the rest of the form.
        const size_t end = signedHourEnd(c, c.pos + 3);
        len = end ? end - c.pos : 3;
    } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        const size_t end = signedHourEnd(c, c.pos);
        if (!end) return false;
        len = end - c.pos;
    } else {
        // A run of upper-case letters: three, or four or five ending in T, or WITA.
        while (len < rest.size() && len < 6 && isUpper(rest[len])) ++len;
        const bool named = len == 3 || ((len == 4 || len == 5) && rest[len - 1] == 'T') ||
                           (len == 4 && rest.starts_with("WITA"));
        if (!named) return false;
    }
    f.zone = rest.substr(0, len);
    c.pos += len;
    return true;
}

// After {ss} or {s}: a point or a comma and digits, of which nine give nanoseconds.
void readFraction(Cursor& c, Fields& f) {
    if (c.pos >= c.s.size() || (c.s[c.pos] != '.' && c.s[c.pos] != ',') || !c.digitAt(c.pos + 1)) return;
    ++c.pos;
    int32_t nanos = 0;
    int digits = 0;
    for (; c.digitAt(c.pos); ++c.pos)
        if (digits < 9) {
            nanos = nanos * 10 + c.digit(c.pos);
            ++digits;
        }
    for (; digits < 9; ++digits) nanos *= 10;
    f.nanos = nanos;
}

bool inRange(int value, int lo, int hi) { return value >= lo && value <= hi; }

bool readStep(const Step& step, Cursor& c, Fields& f) {
    switch (step.op) {
    case Op::space: {
        const size_t start = c.pos;
        while (c.pos < c.s.size() && c.s[c.pos] == ' ') ++c.pos;
        return c.pos > start;
    }
    case Op::literal: return c.literal(step.text);
    case Op::minus700:
        if (!c.literal("-700")) return false;
        f.hasOffset = true;
        f.offset = -7 * 3600;
        return true;
    case Op::pmLiteral:
        if (!c.literal("p.m.")) return false;
        f.marker = Marker::pm;
        return true;
    case Op::weekdayShort: return c.name(weekdaysShort) >= 0;
    case Op::weekdayLong: return c.name(weekdaysLong) >= 0;
    case Op::monthShort: return (f.month = c.name(monthsShort) + 1) > 0;
    case Op::monthLong: return (f.month = c.name(monthsLong) + 1) > 0;
    case Op::year4: {
        const int y = c.fixedDigits(4);
        f.year = y;
        return y >= 0;
    }
    case Op::year2: {
        // Two digits, or a sign and one digit read as a signed number.
        int value;
        if (const int sign = c.sign()) {
            if (!c.digitAt(c.pos)) return false;
            value = sign * c.digit(c.pos++);
        } else {
            value = c.fixedDigits(2);
            if (value < 0) return false;
        }
        f.year = value >= 69 ? 1900 + value : 2000 + value;
        return true;
    }
    case Op::month2: return inRange(f.month = c.fixedDigits(2), 1, 12);
    case Op::month1: return inRange(f.month = c.oneOrTwoDigits(), 1, 12);
    case Op::day2: return (f.day = c.fixedDigits(2)) >= 0; // the day is tested once all is read
    case Op::day1: return (f.day = c.oneOrTwoDigits()) >= 0;
    case Op::hour1: return inRange(f.hour = c.oneOrTwoDigits(), 0, 23);
    case Op::hour12: return inRange(f.hour = c.oneOrTwoDigits(), 0, 12);
    case Op::hour12Two: return inRange(f.hour = c.fixedDigits(2), 0, 12);
    case Op::minute2: return inRange(f.minute = c.fixedDigits(2), 0, 59);
    case Op::minute1: return inRange(f.minute = c.oneOrTwoDigits(), 0, 59);
    case Op::second2:
    case Op::second1:
        f.second = step.op == Op::second2 ? c.fixedDigits(2) : c.oneOrTwoDigits();
        if (!inRange(f.second, 0, 59)) return false;
        if (step.fraction) readFraction(c, f);
        return true;
    case Op::tenths:
        if (c.pos >= c.s.size() || (c.s[c.pos] != '.' && c.s[c.pos] != ',') || !c.digitAt(c.pos + 1)) return false;
        f.nanos = c.digit(c.pos + 1) * 100000000;
        c.pos += 2;
        return true;
    case Op::markerUpper:
    case Op::markerLower: {
        const bool upper = step.op == Op::markerUpper;
        if (c.literal(upper ? "AM" : "am")) {
            f.marker = Marker::am;
            return true;
        }
        if (c.literal(upper ? "PM" : "pm")) {
            f.marker = Marker::pm;
            return true;
        }
        return false;
    }
    case Op::zoneName: return readZoneName(c, f);
    case Op::offsetHHMM: return readOffset(c, f, true, false, false);
    case Op::offsetHH_MM: return readOffset(c, f, true, true, false);
    case Op::offsetHH: return readOffset(c, f, false, false, false);
    case Op::offsetHH_MM_SS: return readOffset(c, f, true, true, true);
    case Op::offsetZ:
        if (c.literal("Z")) {
            f.utc = true;
            return true;
        }
        return readOffset(c, f, true, true, false);
    }
    return false;
}

// Once a form's last step has been read: the text must be used up, then the 12-hour clock
// is settled and the day must be one the month has.
bool finishForm(const Cursor& c, Fields& f) {
    if (c.pos != c.s.size()) return false;
    if (f.marker == Marker::pm && f.hour < 12) f.hour += 12;
    if (f.marker == Marker::am && f.hour == 12) f.hour = 0;
    return f.day >= 1 && f.day <= daysInMonth(f.year, f.month);
}

// The earliest form that reads the whole text, and what it read.
struct Reading {
    uint8_t form;
    Fields fields;
};

Reading readForms(std::string_view text) {
    // One frame per branch taken: the state after reading the steps so far, and, while a
    // deeper branch is being read, the siblings still to try.
    struct Frame {
        const Node* next;
        const Node* end;
        size_t pos;
        Fields f;
    };
    std::array<Frame, tree.depth + 1> stack;
    stack[0].pos = 0;
    stack[0].f = startFields;
    size_t depth = 0;
    const Node* next = &tree.nodes[tree.nodes[0].firstChild];
    const Node* end = next + tree.nodes[0].childCount;
    const ByteClass last = byteClassOf(text.back());
    Reading best{noForm, startFields};
    for (;;) {
        if (next == end) {
            if (depth == 0) break;
            --depth;
            next = stack[depth].next;
            end = stack[depth].end;
            continue;
        }
        const Node& child = *next++;
        if (child.earliestAny >= best.form) {
            next = end; // neither this child nor a later sibling can win any more
            continue;
        }
        if (child.earliest[last] >= best.form) continue;
        Frame& here = stack[depth];
        Cursor c{text, here.pos};
        // The last sibling reads in its parent's frame, which no other child needs any more;
        // the others read into the frame below.
        const bool inPlace = next == end;
        Frame& state = inPlace ? here : stack[depth + 1];
        if (!inPlace) state.f = here.f;
        if (!readStep(child.step, c, state.f)) continue;
        if (child.ends < best.form) {
            Fields finished = state.f;
            if (finishForm(c, finished)) best = Reading{child.ends, finished};
        }
        if (child.childCount == 0) continue;
        if (!inPlace) {
            here.next = next;
            here.end = end;
            ++depth;
        }
        state.pos = c.pos;
        next = &tree.nodes[child.firstChild];
        end = next + child.childCount;
    }
    return best;
}

// ---- The zone of the result ------------------------------------------------------------------

// The offset a zone's types give a clock time written with one of their abbreviations:
// the first type of that name whose offset puts the clock time in a period of that name,
// else the first type of that name. None when no type has the name.
std::optional<int32_t> offsetForAbbreviation(const ZoneRules* rules, std::string_view name, int64_t clock) {
    if (!rules) return std::nullopt;
    const LocalTimeType* first = nullptr;
    for (const LocalTimeType& type : rules->types()) {
        if (type.abbrev != name) continue;
        if (!first) first = &type;
        const LocalTimeType& then = rules->lookup(clock - type.offset);
        if (then.abbrev == name) return then.offset;
    }
    if (first) return first->offset;
    return std::nullopt;
}

// GMT with a signed hour stands for that many hours east of UTC; any other name unknown to
// the local zone is taken as UTC.
int32_t offsetOfUnknownName(std::string_view name) {
    if (name.size() <= 3 || !name.starts_with("GMT")) return 0;
    const int sign = name[3] == '-' ? -1 : 1;
    int hours = 0;
    for (size_t i = 4; i < name.size() && hours <= 23; ++i) hours = hours * 10 + (name[i] - '0');
    return sign * hours * 3600;
}

std::shared_ptr<const Zone> fixedZone(int32_t offset, std::string_view name) {
    return std::make_shared<const Zone>(Zone{Zone::Kind::fixed, std::string(name), offset, nullptr});
}

// The clock time read, taken as UTC.
int64_t clockSeconds(const Fields& f) {
    return daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

Instant resultOf(const Fields& f, const std::shared_ptr<const Zone>& local) {
    const int64_t clock = clockSeconds(f);
    if (f.utc) return Instant{clock, f.nanos, utcZone()};
    const ZoneRules* rules = local ? local->rules.get() : nullptr;
    if (f.hasOffset) {
        const int64_t t = clock - f.offset;
        // The local zone when it has that offset then, under that name when one was written.
        const LocalTimeType* then = rules ? &rules->lookup(t) : nullptr;
        const int32_t localOffset = then ? then->offset : 0;
        const bool sameName = f.zone.empty() || (then && then->abbrev == f.zone);
        if (local && localOffset == f.offset && sameName) return Instant{t, f.nanos, local};
        return Instant{t, f.nanos, fixedZone(f.offset, f.zone)};
    }
    if (!f.zone.empty()) {
        if (const auto offset = offsetForAbbreviation(rules, f.zone, clock))
            return Instant{clock - *offset, f.nanos, local};
        const int32_t offset = offsetOfUnknownName(f.zone);
        return Instant{clock - offset, f.nanos, fixedZone(offset, f.zone)};
    }
    return Instant{clock, f.nanos, utcZone()};
}

// A zone name the local zone does not know, looked up in the database, read afresh: the
// database zone when it uses that abbreviation, else the fixed offset stands.
void resolveInDatabase(const Fields& f, const DatabaseLookup& database, Instant& result) {
    if (!database) return;
    const std::shared_ptr<const Zone> zone = database(f.zone);
    if (!zone || !zone->rules) return;
    const int64_t clock = clockSeconds(f);
    if (const auto offset = offsetForAbbreviation(zone->rules.get(), f.zone, clock))
        result = Instant{clock - *offset, f.nanos, zone};
}

} // namespace

std::optional<Instant> readDate(std::string_view text, const std::shared_ptr<const Zone>& local,
                                const DatabaseLookup& database) {
    text = feedreader::text::trimUnicodeSpace(text);
    if (text.empty()) return std::nullopt;
    const Reading reading = readForms(text);
    if (reading.form == noForm) return std::nullopt;
    Instant result = resultOf(reading.fields, local);
    // Only the database forms reach the database, and only for a name neither UTC nor the
    // local zone's.
    if (reading.form >= localFormCount && result.zone->kind == Zone::Kind::fixed)
        resolveInDatabase(reading.fields, database, result);
    return result;
}

std::optional<Instant> readDate(std::string_view text) {
    static const DatabaseLookup database = [](std::string_view name) { return lookupDatabaseZone(name); };
    return readDate(text, localZone(), database);
}

} // namespace feedreader
