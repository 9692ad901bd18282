// Writing a binary STL through a buffer of whole triangles. The count in the header is only known at the
// end: it is written there, over the zero written first.
#include "stl_writer.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>

namespace m2s::replay {
namespace {

constexpr std::size_t headerBytes = 80;
constexpr std::size_t triangleBytes = 50;
constexpr std::size_t bufferedTriangles = 1 << 14;

void putFloat(unsigned char*& at, float single) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    // Little-endian whatever the machine.
    for (int i = 0; i < 4; ++i) {
        *at++ = static_cast<unsigned char>(bits >> (8 * i));
    }
}

bool cannotWrite(const char* path, const char* reason, std::string& error) {
    error = std::string("cannot write ") + path;
    if (reason != nullptr && *reason != 0) {
        error += std::string(": ") + reason;
    }
    return false;
}

void flushBuffer(StlStream& stl) {
    if (!stl.buffer.empty() && !stl.failed &&
        std::fwrite(stl.buffer.data(), 1, stl.buffer.size(), stl.file) != stl.buffer.size()) {
        stl.failed = true;
    }
    stl.buffer.clear();
}

}  // namespace

bool openStl(StlStream& stl, const char* path, const double (&offset)[3], std::string& error) {
    stl.path = path;
    stl.file = std::fopen(path, "wb");
    if (stl.file == nullptr) {
        return cannotWrite(path, std::strerror(errno), error);
    }
    for (int i = 0; i < 3; ++i) {
        stl.offset[i] = offset[i];
    }
    stl.buffer.reserve(bufferedTriangles * triangleBytes);
    unsigned char header[headerBytes + 4] = {};
    const char title[] = "mesh2solid-replay body";
    std::memcpy(header, title, sizeof title - 1);
    stl.failed = std::fwrite(header, 1, sizeof header, stl.file) != sizeof header;
    return true;
}

void roundTriangle(const double (&offset)[3], const double* corners, float (&single)[9], double (&normal)[3]) {
    double moved[9];
    for (int i = 0; i < 9; ++i) {
        moved[i] = corners[i] + offset[i % 3];
    }
    const double u[3] = {moved[3] - moved[0], moved[4] - moved[1], moved[5] - moved[2]};
    const double v[3] = {moved[6] - moved[0], moved[7] - moved[1], moved[8] - moved[2]};
    normal[0] = u[1] * v[2] - u[2] * v[1];
    normal[1] = u[2] * v[0] - u[0] * v[2];
    normal[2] = u[0] * v[1] - u[1] * v[0];
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (double& n : normal) {
        n = length > 0 ? n / length : 0.0;
    }
    for (int i = 0; i < 9; ++i) {
        single[i] = static_cast<float>(moved[i]);
    }
}

void addStlTriangle(StlStream& stl, const double* corners) {
    float single[9];
    double normal[3];
    roundTriangle(stl.offset, corners, single, normal);
    addSingleTriangle(stl, single, normal);
    if (collapsedInSingle(single)) {
        ++stl.collapsed;
    }
}

void addSingleTriangle(StlStream& stl, const float (&single)[9], const double (&normal)[3]) {
    if (stl.buffer.size() + triangleBytes > stl.buffer.capacity()) {
        flushBuffer(stl);
    }
    const std::size_t start = stl.buffer.size();
    stl.buffer.resize(start + triangleBytes);
    unsigned char* at = stl.buffer.data() + start;
    for (double n : normal) {
        putFloat(at, static_cast<float>(n));
    }
    for (float f : single) {
        putFloat(at, f);
    }
    at[0] = 0;
    at[1] = 0;
    ++stl.triangles;
}

bool collapsedInSingle(const float (&c)[9]) {
    auto same = [&c](int p, int q) { return c[p] == c[q] && c[p + 1] == c[q + 1] && c[p + 2] == c[q + 2]; };
    if (same(0, 3) || same(3, 6) || same(0, 6)) {
        return true;
    }
    // The cross product of two sides: in double precision first, where a bound on its rounding settles
    // nearly every triangle (a difference of floats far apart in size may round once, a product once,
    // the difference of products once).
    double u[3];
    double v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = static_cast<double>(c[3 + i]) - static_cast<double>(c[i]);
        v[i] = static_cast<double>(c[6 + i]) - static_cast<double>(c[i]);
    }
    // The vertical component first: it settles the tops and bottoms, nearly all of a body.
    for (int i = 2; i >= 0; --i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const double left = u[j] * v[k];
        const double right = u[k] * v[j];
        if (std::fabs(left - right) > 0x1.0p-48 * (std::fabs(left) + std::fabs(right))) {
            return false;
        }
    }
    // Otherwise exactly: each axis in whole steps of its smallest value's last place, where the three
    // values lie within 2^36 of each other in size; a triangle whose corners differ more than that in
    // size and lie on one line within rounding counts as collapsed.
    __extension__ typedef __int128 Wide;
    std::int64_t whole[9];
    for (int axis = 0; axis < 3; ++axis) {
        int lowest = 0;
        int highest = 0;
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            const float value = c[3 * k + axis];
            if (value != 0) {
                int exponent = 0;
                std::frexp(value, &exponent);
                lowest = any ? std::min(lowest, exponent) : exponent;
                highest = any ? std::max(highest, exponent) : exponent;
                any = true;
            }
        }
        if (highest - lowest > 36) {
            return true;
        }
        for (int k = 0; k < 3; ++k) {
            // A float's last place is 2^(exponent - 24).
            whole[3 * k + axis] = static_cast<std::int64_t>(std::ldexp(static_cast<double>(c[3 * k + axis]), 24 - lowest));
        }
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const Wide uj = whole[3 + j] - whole[j];
        const Wide uk = whole[3 + k] - whole[k];
        const Wide vj = whole[6 + j] - whole[j];
        const Wide vk = whole[6 + k] - whole[k];
        if (uj * vk != uk * vj) {
            return false;
        }
    }
    return true;
}

bool closeStl(StlStream& stl, std::string& error) {
    flushBuffer(stl);
    unsigned char count[4];
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<unsigned char>(stl.triangles >> (8 * i));
    }
    if (!stl.failed && (std::fseek(stl.file, static_cast<long>(headerBytes), SEEK_SET) != 0 ||
                        std::fwrite(count, 1, sizeof count, stl.file) != sizeof count)) {
        stl.failed = true;
    }
    const bool closed = std::fclose(stl.file) == 0;
    stl.file = nullptr;
    if (stl.failed || !closed) {
        return cannotWrite(stl.path, std::strerror(errno), error);
    }
    return true;
}

}  // namespace m2s::replay
