/*
 * Builds meshed surfaces, runs the DLL_MAIN of libGlowfac.so over them and decodes what it writes.
 * The add_*_surface methods append elements, and finish_surface then seals those added since the
 * previous surface into one table entry. run() clears the per-run records before handing over to
 * call(), which points the library's structs at this object's vectors, gives it a temporary file
 * and parses the result into blocks_. The queries at the end map sequence numbers in those blocks
 * back to elements and surfaces. Surfaces therefore have to be added before run(), and call()
 * relies on records that an earlier run() sized.
 */
#include "tests/radiation/glowfac_host.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <numbers>
#include <stdexcept>
#include <unistd.h>

#include "common/le_bytes.h"

#ifndef TARNVALE_BIN_DIR
#error "the test host needs the build's bin folder"
#endif

namespace glowfac_host {
namespace {

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm2(const Vec3& a) { return a[0] * a[0] + a[1] * a[1] + a[2] * a[2]; }

using DllMain = int (*)(GlowfacDisplay*, GlowfacModel*, GlowfacWorker*);

// The static handle keeps the library loaded between calls, so its own globals persist too.
// RTLD_NOW resolves its symbols at load time, so an unresolved one fails here and not midway
// through a run.
DllMain library_entry() {
    static void* handle = dlopen(TARNVALE_BIN_DIR "/libGlowfac.so", RTLD_NOW);
    if (!handle) throw std::runtime_error(std::string("cannot load libGlowfac.so: ") + dlerror());
    return reinterpret_cast<DllMain>(dlsym(handle, "DLL_MAIN"));
}

}  // namespace

void Host::add_element(std::vector<Vec3> c, const Vec3& normal) {
    GlowfacElement e{};
    e.corner_count = static_cast<std::int32_t>(c.size());
    Vec3 centre{0, 0, 0};
    // The centre is the plain mean of the corners, not the area centroid, so the two differ for an
    // irregular quadrilateral.
    for (const auto& p : c) centre = add(centre, scale(p, 1.0 / c.size()));
    double area = 0;
    // Half the cross product of the diagonals is the area of a flat quadrilateral, even with a
    // reflex corner. For a unit square the diagonals are (1,1,0) and (-1,1,0), their cross product
    // has length 2, and the area is 1.
    if (c.size() == 4)
        area = std::sqrt(norm2(cross(sub(c[2], c[0]), sub(c[3], c[1])))) / 2;
    else if (c.size() == 3)
        area = std::sqrt(norm2(cross(sub(c[1], c[0]), sub(c[2], c[0])))) / 2;
    else
        area = std::sqrt(norm2(sub(c[1], c[0])));
    // Largest squared distance between two corners: 2 for a unit square, from its diagonal.
    double size2 = 0;
    for (const auto& p : c)
        for (const auto& q : c) size2 = std::fmax(size2, norm2(sub(p, q)));
    e.area = area;
    e.size_sq = size2;
    for (int k = 0; k < 3; ++k) {
        e.centre[k] = centre[k];
        e.normal[k] = normal[k];
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        e.corner_x[i] = static_cast<float>(c[i][0]);
        e.corner_y[i] = static_cast<float>(c[i][1]);
        e.corner_z[i] = static_cast<float>(c[i][2]);
    }
    elements_.push_back(e);
    // The size is read after the push, so element 0 gets label 1001 and element 8 gets 1009.
    labels_.push_back(static_cast<std::int32_t>(1000 + elements_.size()));
}

// first_ starts as {0} and gains one end index per surface, so surface s owns elements first_[s]
// up to but not including first_[s + 1]. Two surfaces of four elements give {0, 4, 8}.
int Host::finish_surface(int id, int radiation_flag, int closing_flag, const Vec3& normal) {
    const int s = static_cast<int>(id_.size());
    const int begin = first_.back(), end = static_cast<int>(elements_.size());
    Vec3 centre{0, 0, 0};
    double area = 0;
    // Weighting by area keeps the centre independent of how unevenly the surface is meshed.
    for (int e = begin; e < end; ++e) {
        centre = add(centre, scale({elements_[e].centre[0], elements_[e].centre[1], elements_[e].centre[2]},
                                   elements_[e].area));
        area += elements_[e].area;
    }
    centre = scale(centre, 1 / area);
    double radius = 0;
    for (int e = begin; e < end; ++e)
        for (int i = 0; i < elements_[e].corner_count; ++i)
            radius = std::fmax(radius, std::sqrt(norm2(sub({elements_[e].corner_x[i], elements_[e].corner_y[i],
                                                            elements_[e].corner_z[i]},
                                                           centre))));
    radius_.push_back(radius);
    cx_.push_back(centre[0]);
    cy_.push_back(centre[1]);
    cz_.push_back(centre[2]);
    nx_.push_back(normal[0]);
    ny_.push_back(normal[1]);
    nz_.push_back(normal[2]);
    id_.push_back(id);
    first_.push_back(end);
    // The flags are indexed by id, not by surface index, so surfaces sharing an id share the flags
    // set last. at() throws for an id outside 0 to 999.
    radiation_flag_.at(id) = radiation_flag;
    closing_flag_.at(id) = closing_flag;
    return s;
}

int Host::add_quad_surface(const Vec3& origin, const Vec3& u, const Vec3& v, int nu, int nv,
                           const Vec3& normal, int id, int radiation_flag, int closing_flag) {
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // Neighbouring elements compute a shared corner from the same arguments, so its
            // coordinates match exactly and the mesh has no cracks.
            auto at = [&](double a, double b) { return add(origin, add(scale(u, a / nu), scale(v, b / nv))); };
            add_element({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, normal);
        }
    return finish_surface(id, radiation_flag, closing_flag, normal);
}

int Host::add_polygon_surface(const std::vector<std::vector<Vec3>>& polygons, const Vec3& normal, int id,
                              int radiation_flag, int closing_flag) {
    for (const auto& corners : polygons) add_element(corners, normal);
    return finish_surface(id, radiation_flag, closing_flag, normal);
}

int Host::add_disc_surface(const Vec3& c, double radius, int rings, int sectors, double nz, int id,
                           int radiation_flag, int closing_flag) {
    auto at = [&](int ring, int sector) {
        const double r = radius * ring / rings;
        const double t = 2 * std::numbers::pi * sector / sectors;
        return Vec3{c[0] + r * std::cos(t), c[1] + r * std::sin(t), c[2]};
    };
    const Vec3 normal{0, 0, nz};
    for (int ring = 0; ring < rings; ++ring)
        for (int s = 0; s < sectors; ++s) {
            // At ring 0 the two inner corners would both fall on the centre, hence triangles
            // there. The mesh is an inscribed polygon: with radius 1 and 36 sectors its area is
            // about 3.126, not pi.
            if (ring == 0)
                add_element({c, at(1, s), at(1, s + 1)}, normal);
            else
                add_element({at(ring, s), at(ring + 1, s), at(ring + 1, s + 1), at(ring, s + 1)}, normal);
        }
    return finish_surface(id, radiation_flag, closing_flag, normal);
}

int Host::run() { return run(0, 2, 1); }

int Host::run(int base, int k, int step, int end) {
    reset_run_records();
    return call(base, k, step, end);
}

// Sizes the records from the current element count, so surfaces added later need another run().
// The mesh itself is kept.
void Host::reset_run_records() {
    const int ne = static_cast<int>(elements_.size());
    row_sums_.assign(static_cast<std::size_t>(ne), 0.0f);
    sequence_.assign(static_cast<std::size_t>(ne), 0);
    counters_.element_count = ne;
    counters_.last_sequence = 0;
    counters_.largest_block = 0;
    blocks_.clear();
    stream_.clear();
}

int Host::call(int base, int k, int step, int end) {
    const int ne = static_cast<int>(elements_.size());
    // The pointers are taken afresh on every call because adding surfaces can reallocate the
    // vectors.
    counters_.closing_flag = closing_flag_.data();
    table_.count = static_cast<std::int32_t>(id_.size());
    table_.radius = radius_.data();
    table_.centre_x = cx_.data();
    table_.centre_y = cy_.data();
    table_.centre_z = cz_.data();
    table_.normal_x = nx_.data();
    table_.normal_y = ny_.data();
    table_.normal_z = nz_.data();
    table_.id = id_.data();
    table_.first_element = first_.data();

    char path[] = "/tmp/glowfac-stream-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create the stream file");
    // The unlinked file lives on until its descriptor is closed, so no stream file is left behind
    // even if the library crashes.
    unlink(path);

    GlowfacModel model{};
    model.surface_step = step;
    model.surface_base = base;
    model.surface_end = end < 0 ? table_.count : end;
    model.progress_range = ne;
    model.label = labels_.data();
    model.file = fd;
    model.counters = &counters_;
    model.surfaces = &table_;
    model.elements = elements_.data();
    model.row_sums = row_sums_.data();
    model.sequence = sequence_.data();
    model.radiation_flag = radiation_flag_.data();
    GlowfacWorker worker{k};
    const int result = library_entry()(display_, &model, &worker);

    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // pread reads from offset 0 whatever position the library or the lseek left. An empty stream
    // skips the read and yields no blocks.
    if (size > 0 && pread(fd, bytes.data(), bytes.size(), 0) != size) throw std::runtime_error("short read");
    close(fd);
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    parse(bytes);
    return result;
}

// A block is a header pair followed by n pairs: label and area, then factors, then optionally a
// closing pair. The header holds sequence * 1000 + id + 1 and n, which doesn't count the header
// itself. For example, (3008, 2.0) means sequence 3, id 7 and two more pairs.
void Host::parse(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() % 8) throw std::runtime_error("the stream is not a whole number of pairs");
    std::size_t p = 0;
    auto pair = [&](std::int32_t& i, float& f) {
        if (p + 8 > bytes.size()) throw std::runtime_error("the stream ends inside a block");
        i = common::get_i32(&bytes[p]);
        f = common::get_f32(&bytes[p + 4]);
        p += 8;
    };
    while (p < bytes.size()) {
        Block b;
        std::int32_t head;
        float following;
        pair(head, following);
        b.sequence = head / 1000;
        b.surface_id = head % 1000 - 1;
        const int n = static_cast<int>(following);
        // The count travels as a float, so a fractional value such as 2.5 is rejected along with
        // anything below 1.
        if (n < 1 || static_cast<float>(n) != following) throw std::runtime_error("bad pair count in a block header");
        pair(b.label, b.area);
        for (int k = 1; k < n; ++k) {
            std::int32_t i;
            float f;
            pair(i, f);
            // Factor pairs carry a sequence number, so a negative integer marks the closing pair
            // and holds the negated flag.
            if (i < 0) {
                if (k != n - 1) throw std::runtime_error("a closing pair before the block's end");
                b.closing_flag = -i;
                b.closing_sequence = static_cast<int>(f);
            } else {
                b.factors.emplace_back(i, f);
            }
        }
        blocks_.push_back(std::move(b));
    }
}

int Host::surface_of(int element) const {
    for (std::size_t s = 0; s + 1 < first_.size(); ++s)
        if (element >= first_[s] && element < first_[s + 1]) return static_cast<int>(s);
    return -1;
}

// Unnumbered elements hold 0, so asking for 0 finds the first of those, if there is one.
int Host::element_of_sequence(int seq) const {
    for (std::size_t e = 0; e < sequence_.size(); ++e)
        if (sequence_[e] == seq) return static_cast<int>(e);
    return -1;
}

// An element pair is written only from its lower-numbered side, so both orders of a and b are
// matched. The factors are already multiplied by area: dividing the sum by surface_area(a) gives
// the view factor from a to b. Blocks from later call()s count as well.
double Host::exchange(int a, int b) const {
    double sum = 0;
    for (const auto& block : blocks_) {
        const int sa = surface_of(element_of_sequence(block.sequence));
        for (const auto& [seq, f] : block.factors) {
            const int sb = surface_of(element_of_sequence(seq));
            if ((sa == a && sb == b) || (sa == b && sb == a)) sum += f;
        }
    }
    return sum;
}

double Host::surface_area(int s) const {
    double a = 0;
    for (int e = first_[s]; e < first_[s + 1]; ++e) a += elements_[e].area;
    return a;
}

}  // namespace glowfac_host
