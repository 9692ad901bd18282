// The body as a STEP file (AP214): one manifold solid per body, planar faces and straight edges, the
// points' coordinates written as they are, in the length unit the file declares. Written as it goes, so
// that memory does not grow with the file.
//
// Input: the body's faces solid by solid (BodyFaces), the unit and time. Output: the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "body_faces.hpp"

namespace m2s::replay {

// What one of the script's numbers measures. The coordinates are the same numbers in every unit; only
// the unit the file declares differs, so that an application that converts units on import puts the
// body at its true size.
enum class LengthUnit : unsigned char { millimetre, centimetre, metre, kilometre, inch, foot, usSurveyFoot };

// The unit by its command-line name: mm, cm, m, km, in, ft, us-ft. False for any other name.
bool lengthUnitNamed(std::string_view name, LengthUnit& unit);

// The names lengthUnitNamed takes, for messages: "mm, cm, m, km, in, ft or us-ft".
extern const char* const lengthUnitNames;

// The shortest exponential form of a double's magnitude that reads back as the same double, as
// JavaScript's toExponential() gives it ("1.2345e+5"), written into out (at most capacity bytes with the
// closing NUL); the length is returned. Where the standard library has no shortest conversion of a double
// (WebAssembly's), the program that runs the writer gives it.
using ExponentialForm = int (*)(double magnitude, char* out, int capacity);

struct StepFileOptions {
    LengthUnit unit = LengthUnit::millimetre;
    ExponentialForm exponentialForm = nullptr;  // null: the standard library's conversion
    // The moment the header gives as the file's time, in seconds since 1970-01-01T00:00:00 UTC; the
    // moment of writing where there is none.
    std::optional<std::int64_t> time;
};

// The time the header gives: the moment the options give, or the moment of writing; as STEP writes it,
// 2026-12-13T14:05:09, in UTC.
std::string stepTimeStamp(const StepFileOptions& options);

// A moment given as SOURCE_DATE_EPOCH gives it: whole seconds since 1970-01-01T00:00:00 UTC in decimal
// digits, nothing else, up to the last second of 9999, the last a STEP time stamp can write. False for
// anything else (a sign, a blank, a fraction, a later moment).
bool epochSecondsFromText(std::string_view text, std::int64_t& seconds);

// False, with the reason naming the file, when it cannot be written (it cannot be opened, a write fails,
// the disk is full) or the body is no set of closed shells (an edge in one face only, or run the same
// way by both; an edge of no length; a number that is not finite). A file begun is left as far as it got.
bool writeStepFile(const BodyFaces& body, const char* path, std::string& error, const StepFileOptions& options = {});

}  // namespace m2s::replay
