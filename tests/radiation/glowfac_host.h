#pragma once
// A test host for the view-factor library: builds meshed surfaces into the
// host records, loads libGlowfac.so by name like the real host, calls
// DLL_MAIN and reads the pair stream back.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "radiation/glowfac_records.h"

namespace glowfac_host {

using Vec3 = std::array<double, 3>;

struct Block {
    int sequence = 0;       // of the emitting element
    int surface_id = 0;
    int label = 0;
    float area = 0;
    std::vector<std::pair<int, float>> factors;  // (sequence of f, factor)
    int closing_flag = 0;   // 0 when the block has no closing pair
    int closing_sequence = 0;
};

class Host {
public:
    // A parallelogram origin + [0,1]u + [0,1]v cut into nu x nv quadrilaterals,
    // with the given unit normal; returns the surface index.
    int add_quad_surface(const Vec3& origin, const Vec3& u, const Vec3& v, int nu, int nv,
                         const Vec3& normal, int id, int radiation_flag = 1, int closing_flag = 0);
    // A surface of the given polygons (three or four corners each, in
    // order), all with the given unit normal; returns the surface index.
    int add_polygon_surface(const std::vector<std::vector<Vec3>>& polygons, const Vec3& normal, int id,
                            int radiation_flag = 1, int closing_flag = 0);
    // A disc of radius r centred at c in the plane z = c[2], cut into rings of
    // quadrilaterals (triangles at the centre), with normal (0, 0, nz).
    int add_disc_surface(const Vec3& centre, double radius, int rings, int sectors, double nz, int id,
                         int radiation_flag = 1, int closing_flag = 0);

    // Runs DLL_MAIN over every surface (base 0, k 2, step 1) on fresh run
    // records (no sequence numbers, zero row sums, empty stream); returns its result.
    int run();
    // The same with explicit base, k, step and surface end (-1: the surface count).
    int run(int base, int k, int step, int end = -1);
    // One more call on the records as the earlier calls left them: sequence
    // numbers, counters and row sums carry over and the blocks it writes are
    // added to blocks().
    int call(int base, int k, int step, int end = -1);

    const std::vector<Block>& blocks() const { return blocks_; }
    const std::vector<GlowfacElement>& elements() const { return elements_; }
    int surface_of(int element) const;
    int element_of_sequence(int seq) const;
    // The sum of the written factors between elements of surfaces a and b.
    double exchange(int a, int b) const;
    double surface_area(int s) const;
    const std::vector<float>& row_sums() const { return row_sums_; }
    const std::vector<std::int32_t>& sequence() const { return sequence_; }
    std::vector<std::int32_t>& sequence() { return sequence_; }
    GlowfacRunCounters& counters() { return counters_; }
    std::vector<std::int32_t>& first_element() { return first_; }
    // Bytes written to the stream since the records were made fresh.
    std::size_t stream_bytes() const { return stream_.size(); }
    const std::vector<std::uint8_t>& stream() const { return stream_; }
    // The console record handed to the library (none by default).
    void set_display(GlowfacDisplay* display) { display_ = display; }

private:
    void add_element(std::vector<Vec3> corners, const Vec3& normal);
    int finish_surface(int id, int radiation_flag, int closing_flag, const Vec3& normal);
    void reset_run_records();
    void parse(const std::vector<std::uint8_t>& bytes);

    std::vector<GlowfacElement> elements_;
    std::vector<std::int32_t> labels_;
    std::vector<double> radius_, cx_, cy_, cz_, nx_, ny_, nz_;
    std::vector<std::int32_t> id_, first_{0};
    std::vector<std::int32_t> radiation_flag_ = std::vector<std::int32_t>(1000, 0);
    std::vector<std::int32_t> closing_flag_ = std::vector<std::int32_t>(1000, 0);
    std::vector<float> row_sums_;
    std::vector<std::int32_t> sequence_;
    GlowfacRunCounters counters_{};
    GlowfacSurfaceTable table_{};
    std::vector<Block> blocks_;
    std::vector<std::uint8_t> stream_;
    GlowfacDisplay* display_ = nullptr;
};

}  // namespace glowfac_host
