/*
 * Finds which face pairs of two components are close enough, and suitably oriented, to count as
 * near. SearchPair first rules out components whose boxes do not overlap, then derives its
 * distances from kinds and sizes and walks every pair of faces. For each pair it asks the engine
 * for the closest approach and judges the normals at the two points. Near pairs are always listed;
 * in positive modes the others are listed too, and the flag tells them apart. The output arrays
 * are the caller's and need room for the product of the two face counts.
 */
#include "contactsearch/pair_search.h"

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/temp_files.h"

std::filesystem::path DebugLogPath() { return platform::temp_root() / "Log.txt"; }

void WriteLog(const std::string& text) {
    // Logging is best effort: a symbolic link at the path makes the open fail, and the message is
    // then dropped silently.
    const int fd = ::open(DebugLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Text goes only into a regular file owned by the effective user; anything else is left
    // untouched.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        const std::string line = "Log message: " + text + "\n";
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    }
    ::close(fd);
}

namespace {

// Tolerances chosen by mode and by whether a component meets itself.
struct SearchConstants {
    double solidFactor, shellFactor, nearFraction;  // mode 2 / other modes
    double limitA, limitB;                          // normal limits, other / same component
};

SearchConstants ConstantsFor(int mode, bool self) {
    SearchConstants k{};
    k.solidFactor = mode == 2 ? 0.1 : 0.025;
    k.shellFactor = mode == 2 ? 10.0 : 2.5;
    k.nearFraction = mode == 2 ? 0.05 : 0.2;
    k.limitA = self ? -0.9 : -0.7;
    // Within one component both limits are equal, so closeness cannot admit a pair that the
    // normals alone reject.
    k.limitB = self ? -0.9 : -0.25;
    return k;
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

enum class Verdict { Near, Apart, Failed };

} // namespace

void CContact::RecordClose(int mode, int f1, int f2, int& count, int* faces1, int* faces2, int* flags) const {
    faces1[count] = f1;
    faces2[count] = f2;
    count += 1;
    if (mode > 0) flags[count - 1] = 1;
}

void CContact::RecordApart(int mode, int f1, int f2, int& count, int* faces1, int* faces2) const {
    // No flag is written for such a pair, so its entry keeps the value the caller stored before
    // the search.
    if (mode <= 0) return;
    faces1[count] = f1;
    faces2[count] = f2;
    count += 1;
}

void CContact::ListAllPairs(const CModel& model, int c1, int c2, int& count, int* faces1, int* faces2) const {
    const int n1 = model.GetFaceCount(c1), n2 = model.GetFaceCount(c2);
    for (int j1 = 1; j1 <= n1; ++j1)
        for (int j2 = 1; j2 <= n2; ++j2) {
            faces1[count] = model.GetFace(c1, j1);
            faces2[count] = model.GetFace(c2, j2);
            count += 1;
        }
}

void CContact::NextPair(int n2, int& j1, int& j2) const {
    // Advances the second position fastest, the order ListAllPairs uses: with n2 = 3, (1,3) is
    // followed by (2,1).
    j2 += 1;
    if (j2 > n2) {
        j1 += 1;
        j2 = 1;
    }
}

int CContact::SearchPair(CD_wrapper& engine, CModel& model, int mode, int c1, int c2, int& count, int* faces1,
                         int* faces2, int* flags) const {
    // Reset before the checks, so a refused call reports no pairs. A failure later in the walk
    // returns 0 with the pairs recorded so far still counted.
    count = 0;
    if (!model.IsComponent(c1) || !model.IsComponent(c2) || !faces1 || !faces2 || !flags) return 0;
    const bool self = c1 == c2;
    if (!self && !model.BoxesOverlap(c1, c2)) {
        if (mode != 0) ListAllPairs(model, c1, c2, count, faces1, faces2);
        return 1;
    }

    const int n1 = model.GetFaceCount(c1), n2 = model.GetFaceCount(c2);
    const double size1 = model.GetSize(c1), size2 = model.GetSize(c2);
    const int kind1 = model.GetKind(c1), kind2 = model.GetKind(c2);
    const SearchConstants k = ConstantsFor(mode, self);

    // Query distance, and the near distance within it.
    double d;
    // Two solids of sizes 10 and 4 give 1 in mode 2 and 0.25 otherwise. With one shell, its size
    // alone counts; the last branch averages both sizes and also takes any remaining combination
    // of kinds.
    if (kind1 == kKindSolid && kind2 == kKindSolid)
        d = k.solidFactor * std::max(size1, size2);
    else if (kind1 == kKindSolid && kind2 == kKindShell)
        d = k.shellFactor * size2;
    else if (kind1 == kKindShell && kind2 == kKindSolid)
        d = k.shellFactor * size1;
    else
        d = k.shellFactor * (size2 / 2 + size1 / 2);
    // The mode factors cancel here: 0.1 * 0.05 and 0.025 * 0.2 are both 0.005, so sizes 10 and 4
    // give 0.05 in every mode. The mode changes how far the engine looks, not this distance.
    const double delta = k.nearFraction * d;

    auto decide = [&](int j1, int j2, int f1, int f2, CGeo* g1, CGeo* g2) -> Verdict {
        if (!g1->IsActive() || !g2->IsActive()) return Verdict::Apart;
        // The mirrored pair was already judged when the positions were the other way round. In
        // positive modes it is still listed, as apart.
        if (self && j2 < j1) return Verdict::Apart;
        // A face is tested against itself only if its box measure has moved more than 5 percent
        // from its reference.
        if (self && j2 == j1 && !g1->MeasureChanged()) return Verdict::Apart;

        int outcome = 0;
        const int status = engine.ClosestApproach(model.RefOfFace(f1)->GetSetNode(),
                                                  model.RefOfFace(f2)->GetSetNode(), d, g1 != g2 ? 1 : 0, outcome);
        // Apart and touching must be settled before the distance is read, since the Nearcol
        // wrapper holds none for them. A failed query falls through and fails at GetDistance.
        if (status == 3 && outcome == 2) return Verdict::Apart;
        if (outcome == 3) return Verdict::Near;

        double D = 0;
        if (engine.GetDistance(D) != 1) return Verdict::Failed;
        // The faces are preset because the Nearcol wrapper returns coordinates only; without this
        // the null check below would fail every pair.
        ClosestPointRecord r1{g1}, r2{g2};
        if (engine.GetClosestPoints(r1, r2) != 1) return Verdict::Failed;
        if (!r1.face || !r2.face) return Verdict::Failed;
        if (r1.face != g1 || r2.face != g2) WriteLog("Different face \n");
        const double p1[3] = {r1.x, r1.y, r1.z}, p2[3] = {r2.x, r2.y, r2.z};

        double nrm1[3], nrm2[3];
        if (!r1.face->NormalAtPoint(p1, nrm1) || !r2.face->NormalAtPoint(p2, nrm2)) return Verdict::Failed;
        const double cosine = Dot(nrm1, nrm2);

        if (kind1 == kKindSolid && kind2 == kKindSolid) {
            if (cosine < k.limitA) {
                const double gap[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
                // Opposed solids may overlap by up to delta along the first normal. With delta
                // 0.05 and normal (0,0,1), a gap of (0,0,-0.03) is near and (0,0,-0.2) is apart.
                return Dot(nrm1, gap) >= -delta ? Verdict::Near : Verdict::Apart;
            }
            // Less opposed faces must also be closer than delta: between two components a cosine
            // of -0.5 qualifies at distance 0.01 but not at 0.1 when delta is 0.05.
            return cosine < k.limitB && D < delta ? Verdict::Near : Verdict::Apart;
        }
        if (kind1 == kKindShell || kind2 == kKindShell) {
            // With a shell involved the sign of the cosine is dropped, so normals pointing the
            // same way count as much as opposed ones.
            const double c = std::fabs(cosine);
            return c > std::fabs(k.limitA) || (c > std::fabs(k.limitB) && D < delta) ? Verdict::Near
                                                                                      : Verdict::Apart;
        }
        // Reached when neither component is a shell and at least one is not a solid.
        return Verdict::Apart;
    };

    // NextPair checks the bounds only after a step, so an empty component must be caught here,
    // before position 1 is read.
    if (n1 <= 0 || n2 <= 0) return 1;
    for (int j1 = 1, j2 = 1; j1 <= n1; NextPair(n2, j1, j2)) {
        const int f1 = model.GetFace(c1, j1), f2 = model.GetFace(c2, j2);
        CGeo* g1 = model.GeoOfFace(f1);
        CGeo* g2 = model.GeoOfFace(f2);
        if (!g1 || !g2 || !model.RefOfFace(f1) || !model.RefOfFace(f2)) return 0;  // never registered
        switch (decide(j1, j2, f1, f2, g1, g2)) {
        case Verdict::Near:
            RecordClose(mode, f1, f2, count, faces1, faces2, flags);
            break;
        case Verdict::Apart:
            RecordApart(mode, f1, f2, count, faces1, faces2);
            break;
        case Verdict::Failed:
            // One undecidable pair ends the whole search, because skipping it would hide a
            // possible contact.
            return 0;
        }
    }
    return 1;
}
