// Writing a binary STL through a buffer of whole triangles. The count in the header is only known at the
// end: it is written there, over the zero written first.
#include "stl_writer.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace m2s::replay {
namespace {

// The header is these 80 bytes followed by a four-byte triangle count, which is why openStl writes
// headerBytes + 4 bytes.
constexpr std::size_t headerBytes = 80;
// Each triangle is twelve four-byte floats (the normal, then three corners) plus two zero
// attribute bytes: 48 + 2 = 50.
constexpr std::size_t triangleBytes = 50;
// 16384 triangles are buffered, which is 819200 bytes per write.
constexpr std::size_t bufferedTriangles = 1 << 14;

// Narrows the value to a float and advances the caller's pointer by 4.
void putFloat(unsigned char*& at, double value) {
    const auto single = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    // Little-endian whatever the machine.
    for (int i = 0; i < 4; ++i) {
        *at++ = static_cast<unsigned char>(bits >> (8 * i));
    }
}

// Always returns false, so callers can return its result directly.
bool cannotWrite(const char* path, const char* reason, std::string& error) {
    error = std::string("cannot write ") + path;
    if (reason != nullptr && *reason != 0) {
        error += std::string(": ") + reason;
    }
    return false;
}

// After one failed write, later buffers are dropped unwritten. The buffer is cleared either way,
// so it never grows past its reserve.
void flushBuffer(StlStream& stl) {
    if (!stl.buffer.empty() && !stl.failed &&
        std::fwrite(stl.buffer.data(), 1, stl.buffer.size(), stl.file) != stl.buffer.size()) {
        stl.failed = true;
    }
    stl.buffer.clear();
}

}  // namespace

// Returns true even if the header write fails. That failure is kept in stl.failed and reported by
// closeStl.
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

// Takes nine doubles, three corners of x,y,z each, and shifts them by the offset per axis (i % 3).
// The normal is (b−a)×(c−a) made unit length. A triangle of no area gets a zero normal.
void addStlTriangle(StlStream& stl, const double* corners) {
    double moved[9];
    for (int i = 0; i < 9; ++i) {
        moved[i] = corners[i] + stl.offset[i % 3];
    }
    const double u[3] = {moved[3] - moved[0], moved[4] - moved[1], moved[5] - moved[2]};
    const double v[3] = {moved[6] - moved[0], moved[7] - moved[1], moved[8] - moved[2]};
    double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (double& n : normal) {
        n = length > 0 ? n / length : 0.0;
    }
    if (stl.buffer.size() + triangleBytes > stl.buffer.capacity()) {
        flushBuffer(stl);
    }
    const std::size_t start = stl.buffer.size();
    stl.buffer.resize(start + triangleBytes);
    unsigned char* at = stl.buffer.data() + start;
    for (double n : normal) {
        putFloat(at, n);
    }
    for (double c : moved) {
        putFloat(at, c);
    }
    at[0] = 0;
    at[1] = 0;
    ++stl.triangles;
}

bool closeStl(StlStream& stl, std::string& error) {
    flushBuffer(stl);
    unsigned char count[4];
    for (int i = 0; i < 4; ++i) {
        count[i] = static_cast<unsigned char>(stl.triangles >> (8 * i));
    }
    // Byte 80 is just after the title, where the zero count was written.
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
