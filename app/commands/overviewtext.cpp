/*
 * Turns the numbers and strings reported for one camera into the texts and timing values of its
 * overview entry. TextsFor picks a branch by family and fills a fresh OverviewTexts; a branch sets
 * just what its family offers, so the other texts stay empty and the other numbers 0. Mode and
 * trigger codes go through tables that answer an empty string for a code they do not list. Timing
 * is cut from the timing table text by ParseTiming. No state is kept between calls.
 */
#include "commands/overviewtext.h"

#include "commands/infotext.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace velmora_overview {

namespace {

// Runs of separators yield no empty tokens: "10, 20\r\n" gives "10" and "20", so a token's
// position counts values and not commas.
std::vector<std::string> tokens(const std::string& table) {
    std::vector<std::string> out;
    std::string cur;
    for (const char c : table) {
        if (c == ',' || c == ' ' || c == '\'' || c == '\r' || c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last token has no separator behind it when the text ends right after it.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The decimal number at the token's start ("25.000000fps" gives 25), 0 without one.
double number(const std::string& token) {
    // from_chars leaves v untouched when it finds no number or one out of range, so this start
    // value is the answer then.
    double v = 0;
    const char* begin = token.data();
    // from_chars takes a leading minus but no plus, so "+5" would read as 0 without this step.
    if (!token.empty() && token[0] == '+') ++begin;
    std::from_chars(begin, token.data() + token.size(), v);
    return v;
}

const char* lorvantaLongMode(std::uint32_t mode) {
    switch (mode & 0xFFFF0000u) {
    case 0x00000: return "Long Exposure (seq., busy out)";
    case 0x10000: return "Long Exposure (simultaneous, busy out)";
    case 0x20000: return "Long Exposure (seq., exposure out)";
    case 0x30000: return "Long Exposure (simultaneous, exposure out)";
    case 0x80000: return "Fastshutter";
    case 0x90000: return "Doubleshutter";
    default: return "";
    }
}

const char* lorvantaLongTrigger(int trigger) {
    switch (trigger) {
    case 0: return "auto start, auto frame";
    case 1: return "auto start, frame with ext. rising edge";
    case 2: return "auto start, frame with ext. falling edge";
    case 256: return "seq. start, frame with ext. rising edge";
    case 257: return "seq. + frame start, with ext. rising edge";
    case 512: return "seq. start, frame with ext. falling edge";
    case 514: return "seq. + frame start, with ext. falling edge";
    default: return "";
    }
}

const char* lorvantaFastMode(std::uint32_t mode) {
    // Bits 4 to 15 are ignored: 0x10011 becomes 0x10001 and reads as the 200 nS double shutter.
    switch (mode & 0xFFFF000Fu) {
    case 0x00001: return "Fast Shutter Standard";
    case 0x10001: return "Double Shutter 200 nS";
    case 0x20001: return "Double Shutter 1 uS";
    case 0x50001: return "Fast Shutter Cycle";
    default: return "";
    }
}

const char* miruxMode(std::uint32_t mode) {
    switch (mode & 0xFFFF000Fu) {
    case 0x00005: return "Single Trigger";
    case 0x10005: return "Multi Trigger";
    case 0x20005: return "Double Shutter";
    default: return "";
    }
}

// The code is the index into the texts, so their order in the call is their meaning; a negative or
// too large code gives an empty text.
const char* pick(int code, std::initializer_list<const char*> texts) {
    if (code < 0 || code >= static_cast<int>(texts.size())) return "";
    return texts.begin()[code];
}

void lorvanta(const CameraValues& c, OverviewTexts& t) {
    const auto mode = static_cast<std::uint32_t>(c.mode);
    // The lowest four bits of the mode tell the camera kind. Only kind 0 reads the timing table
    // here; the others leave delay and exposure at 0.
    switch (mode & 0xF) {
    case 0: {
        t.type = "Lorvanta Long Exposure";
        t.mode = lorvantaLongMode(mode);
        t.trigger = lorvantaLongTrigger(c.trigger);
        const TimingValues v = ParseTiming(c.timing);
        t.delay = v.delay;
        t.exposure = v.exposure;
        break;
    }
    case 1:
        t.type = "Lorvanta Fast Shutter";
        t.mode = lorvantaFastMode(mode);
        t.trigger = pick(c.trigger, {"no external synch.", "external rising edge", "external falling edge"});
        break;
    case 5:
        t.type = "Mirux Pro";
        t.mode = miruxMode(mode);
        t.trigger = pick(c.trigger, {"none", "rising edge", "falling edge"});
        break;
    default: break;
    }
}

void vq4(const CameraValues& c, OverviewTexts& t) {
    // The name "nyx.camera" does not tell the model, so the type is then built from the model
    // code.
    t.type = c.reportedName == "nyx.camera" ? "nyx." + velmora_info::ModelTableEntry(c.model) : c.reportedName;
    if (c.reportedName.find("Zefta") != std::string::npos) {
        if (c.mode & 0x1000) t.type += ", (Master)";
        if (c.mode & 0x2000) t.type += ", (Slave)";
    }
    t.trigger = pick(c.trigger, {"auto", "software", "external exp. start", "external exp. control"});
    t.serial = std::to_string(c.serial);
    t.pixelRate = c.pixelRate;
    // The pixel rate is already set at this point; delay, exposure and frame rate stay 0.
    if (c.mode & 0x100) return;  // the master camera decides the timing
    const TimingValues v = ParseTiming(c.timing);
    t.delay = v.delay;
    t.exposure = v.exposure;
    // The first token is then a rate: "25fps,10" gives frame rate 25 and exposure 10, and the
    // delay field holds 25 too.
    if (v.fps) t.frameRate = v.delay;
}

}  // namespace

TimingValues ParseTiming(const std::string& table) {
    const std::vector<std::string> v = tokens(table);
    TimingValues t;
    if (!v.empty()) {
        t.delay = number(v[0]);
        t.fps = v[0].find("fps") != std::string::npos;
    }
    if (v.size() > 1) t.exposure = number(v[1]);
    return t;
}

OverviewTexts TextsFor(const CameraValues& c) {
    OverviewTexts t;
    switch (c.family) {
    case 1: lorvanta(c, t); break;
    case 2:
        t.type = "Brevisto";
        // Bits 16 to 19 are the index: mode 0x20000 gives 2, "Video".
        t.mode = pick((c.mode >> 16) & 0xF, {"Async. shutter", "Double shutter", "Video"});
        t.trigger = pick(c.trigger, {"extern triggered", "intern triggered"});
        break;
    case 3: vq4(c, t); break;
    default: break;
    }
    return t;
}

}  // namespace velmora_overview
