// Where the faces lie, coarsely, to find the faces far from the rest: a stray face at the origin beside
// a survey in UTM coordinates stretches the body's span until an STL's single-precision numbers cannot
// keep its corners apart. The plan is cut into squares of 1024 units; a face marks the squares of its
// corners. Squares that touch (sides or corners) or that one face reaches belong to one cluster; the
// cluster with the most faces is the main one, and the faces of every other are far from the rest.
// Collected as the script is read, side by side for its two halves, at a few comparisons a face.
//
// Input: each face that gives a solid, its number and line. Output: the faces far from the rest, and the
// span with and without them (Outlying).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script_reader.hpp"

namespace m2s::replay {

struct PlaceSquare {
    std::int64_t column = 0;
    std::int64_t row = 0;
    std::uint64_t faces = 0;
    std::int64_t low[3] = {0, 0, 0};   // the corners' box in units of 0.0001, heights from the base up
    std::int64_t high[3] = {0, 0, 0};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> named;  // its first faces: number and line
};

struct FacePlaces {
    std::vector<PlaceSquare> squares;
    std::unordered_map<std::uint64_t, std::uint32_t> index;  // the squares by place
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;  // squares one face reaches together
    std::uint32_t last = 0xFFFFFFFFu;  // the square the last face lay in, which the next most likely does too
    std::int64_t lastX = 0;            // that square's south-west corner in units of 0.0001
    std::int64_t lastY = 0;
};

// Adds a face that gives a solid: its polyline's corners, from the base up to its slices' points.
void addFacePlace(FacePlaces& places, const FaceBlock& block, std::uint64_t face, std::uint64_t line);

// Adds the places of a later part of the script (its faces and lines numbered from 1 there, after
// faceOffset faces and lineOffset lines); from is consumed.
void mergePlaces(FacePlaces& into, FacePlaces& from, std::uint64_t faceOffset, std::uint64_t lineOffset);

// The faces far from the rest and what they do to the span.
struct Outlying {
    std::uint64_t faces = 0;       // outside the main cluster
    std::uint64_t others = 0;      // in it
    std::vector<std::pair<std::uint64_t, std::uint64_t>> first;  // the first of them, number and line
    double span = 0;               // the widest extent of all the corners along an axis
    double mainSpan = 0;           // of the main cluster's alone
};
Outlying outlyingFaces(const FacePlaces& places);

// The step between neighbouring single-precision numbers over a span from 0: what an STL keeps
// corners to.
double singleStep(double span);

// Whether the faces far from the rest coarsen what an STL keeps below the script's ten-thousandths.
bool outliersCoarsenStl(const Outlying& outlying);

// "1 face lies far from the other 7: face 9 (line 137)", with up to five faces named.
std::string outlyingText(const Outlying& outlying);

// A number of units as a person reads it: 9876555, 0.0001, 3.1e-05.
std::string unitsText(double units);

}  // namespace m2s::replay
