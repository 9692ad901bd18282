// The body as a binary STL, written as it is made: an 80-byte header, the triangle count, and 50 bytes
// per triangle (its normal, three corners, two zero bytes). STL numbers are single precision, about 7
// digits, so the body is moved by whole units (offset) to keep the decimals of survey coordinates. Over
// a span too wide for them, corners that differ round to one number: the stream counts the triangles
// that rounding collapses (two corners equal, or all three on one line), so that such a file is not
// handed out.
//
// Input: triangles, one at a time. Output: the file, and the triangles that single precision collapses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace m2s::replay {

struct StlStream {
    std::FILE* file = nullptr;
    const char* path = nullptr;
    double offset[3] = {0, 0, 0};  // added to every corner
    std::uint32_t triangles = 0;
    std::uint64_t collapsed = 0;  // triangles whose corners, rounded, coincide or lie on one line
    std::uint64_t mended = 0;     // the unions' triangles that rounding collapsed, mended before writing
    bool failed = false;
    std::vector<unsigned char> buffer;
};

// Creates the file and writes the header; false with the reason when it cannot.
bool openStl(StlStream& stl, const char* path, const double (&offset)[3], std::string& error);

// One triangle, corners counter-clockwise seen from outside.
void addStlTriangle(StlStream& stl, const double* corners);

// A triangle's corners moved by offset and rounded to single precision as the file has them, and its
// unit normal worked out from the moved corners before rounding (0 where it has no area).
void roundTriangle(const double (&offset)[3], const double* corners, float (&single)[9], double (&normal)[3]);

// One triangle already rounded, with its unit normal.
void addSingleTriangle(StlStream& stl, const float (&single)[9], const double (&normal)[3]);

// Writes what is held and the triangle count; false with the reason when the file could not be written.
bool closeStl(StlStream& stl, std::string& error);

// Whether a triangle's single-precision corners, exactly as written, coincide or lie on one line.
bool collapsedInSingle(const float (&corners)[9]);

}  // namespace m2s::replay
