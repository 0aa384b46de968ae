// The two cache files of an equilibrium table: `.tbl` with the eleven
// property arrays and `_c.tbl` with the mass fractions of the tracked
// products. Little-endian 32-bit integers, 64-bit doubles, texts as their
// length and then their bytes with the terminating NUL.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/equilibrium_build.h"
#include "media/host_services.h"

namespace {

// Order of the eleven values in a point record of the `.tbl` file.
CheqArray Cheq_tbl_base::*const kRecordOrder[11] = {
    &Cheq_tbl_base::TblP,  &Cheq_tbl_base::TblU,        &Cheq_tbl_base::TblMu,     &Cheq_tbl_base::TblDpDT,
    &Cheq_tbl_base::TblDpDv, &Cheq_tbl_base::TblCv,     &Cheq_tbl_base::TblA,      &Cheq_tbl_base::TblDlnvDlnT,
    &Cheq_tbl_base::TblLambda, &Cheq_tbl_base::TblM,    &Cheq_tbl_base::TblGamma};

// The result of fclose is dropped here, which is why AtomicFile::finish() closes the stream itself
// and checks it.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file written under a temporary name beside its destination and renamed
// over it only once complete and on disk.
class AtomicFile {
public:
    // Any failure here leaves file_ empty, so ok() is false, the writes do nothing and finish()
    // reports it; the constructor itself raises no error for a file that cannot be made.
    explicit AtomicFile(const std::string& destination) : destination_(destination) {
        std::string pattern = destination + ".XXXXXX";
        // mkstemp replaces the X characters in place with a unique suffix. The temporary sits in
        // the destination's directory, so the later rename stays within one file system.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        // Recorded as soon as the file exists, so the destructor removes it even if fdopen fails.
        // mkstemp creates it readable by its owner alone; the fchmod lets other users read the
        // finished table.
        temp_ = pattern;
        ::fchmod(fd, 0644);
        file_.reset(::fdopen(fd, "wb"));
        // Without a stream nothing owns the descriptor, so it is closed by hand.
        if (!file_) ::close(fd);
    }
    // Closes before removing. After a successful commit() temp_ is empty and nothing is deleted;
    // on every other path the temporary disappears and the destination keeps its old content.
    ~AtomicFile() {
        file_.reset();
        if (!temp_.empty()) std::remove(temp_.c_str());
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* get() const { return file_.get(); }
    // Also false after finish(), since the stream has been released by then.
    bool ok() const { return file_ && good_; }
    // One short write turns off all later ones, so a caller can write a long run of fields and
    // check once at the end.
    void write(const void* data, std::size_t n) {
        if (ok() && std::fwrite(data, 1, n, file_.get()) != n) good_ = false;
    }
    void i32(int32_t v) { write(&v, 4); }
    void f64(double v) { write(&v, 8); }
    // Writes the bytes and the NUL but not the length, which the caller must write earlier: the
    // headers put two lengths before their two texts. "CH4" has length 3 and takes 4 bytes.
    void text(const char* s) {
        const int32_t n = static_cast<int32_t>(std::strlen(s));
        write(s, static_cast<std::size_t>(n) + 1);
    }
    // Flushes and syncs the temporary file; true when it is complete.
    bool finish() {
        if (!ok()) return false;
        // fflush moves the buffered bytes to the system and fsync moves them to disk. Both must
        // come before the rename, or a crash could leave the final name on incomplete data.
        if (std::fflush(file_.get()) != 0 || ::fsync(::fileno(file_.get())) != 0) good_ = false;
        // release() empties file_, so the deleter does not close the stream a second time; the
        // close can still report a write error.
        if (std::fclose(file_.release()) != 0) good_ = false;
        return good_;
    }
    // Moves the finished file into place.
    bool commit() {
        // Call after finish() has returned true. A stream still open, a failed write or a missing
        // temporary refuses the move.
        if (!good_ || file_ || temp_.empty()) return false;
        // rename replaces an existing destination in one step, so a reader opening that name finds
        // either the old table or the new one.
        if (std::rename(temp_.c_str(), destination_.c_str()) != 0) return false;
        temp_.clear();
        return true;
    }

private:
    std::string destination_;
    std::string temp_;
    File file_;
    bool good_ = true;
};

// For the log lines: the names keep their '%' in the object and in the files, where they are
// compared byte for byte.
std::string with_colons(const char* name) {
    std::string s(name);
    for (char& c : s)
        if (c == '%') c = ':';
    return s;
}

// A directory or another special file at the path counts as no table, and so does an empty path.
bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t text_length(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

// Sequential reads that remember a short read.
class Reader {
public:
    // Borrows the stream and does not close it; the File that owns it must outlive the reader.
    explicit Reader(std::FILE* f) : f_(f) {}
    // After the first short read nothing more is read and i32(), f64() and byte() return 0. That
    // can look like a valid value, so ok() must be checked before a value is used.
    bool read(void* data, std::size_t n) {
        if (ok_ && std::fread(data, 1, n, f_) != n) ok_ = false;
        return ok_;
    }
    int32_t i32() {
        int32_t v = 0;
        read(&v, 4);
        return v;
    }
    double f64() {
        double v = 0;
        read(&v, 8);
        return v;
    }
    uint8_t byte() {
        uint8_t v = 0;
        read(&v, 1);
        return v;
    }
    bool ok() const { return ok_; }

private:
    std::FILE* f_;
    bool ok_ = true;
};

// Compares bit patterns because the bounds must be the very same numbers, not close ones. 0.0 and
// -0.0 count as different.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A stored name of length `n` equal to the object's text, byte for byte
// (terminating NUL included).
bool read_matching_name(Reader& in, int32_t n, const char* expected) {
    // Comparing lengths first means that a negative or huge length from a damaged file is rejected
    // before it can size the buffer.
    if (n != text_length(expected)) return false;
    std::vector<char> bytes(static_cast<std::size_t>(n) + 1);
    if (!in.read(bytes.data(), bytes.size())) return false;
    return std::memcmp(bytes.data(), expected, bytes.size()) == 0;
}

bool read_text(Reader& in, int32_t n, char (&dest)[kCheqTextBytes]) {
    if (n < 0 || n > kCheqTextBytes - 1) return false;  // would not fit the object's text
    // Reads straight into the destination, so a failure can leave it half overwritten;
    // RestoreBackup covers that for the mix texts.
    if (!in.read(dest, static_cast<std::size_t>(n) + 1)) return false;
    // The last byte read is whatever the file holds there, so the terminator is set explicitly.
    dest[n] = '\0';
    return true;
}

// The fields a failed restore must leave as they were.
struct RestoreBackup {
    // The property arrays are not part of the backup. After a restore that failed in the data
    // section, their content must not be relied on.
    char fuelMix[kCheqTextBytes], oxidMix[kCheqTextBytes];
    double fuelRedox[4], oxidRedox[4];
    double Vmin, Vmax, dV, dT, dY, Vmid, Tmid, Ymin, Ymax;

    explicit RestoreBackup(const Cheq_tbl_base& t) {
        std::memcpy(fuelMix, t.FuelMix, sizeof fuelMix);
        std::memcpy(oxidMix, t.OxidMix, sizeof oxidMix);
        std::memcpy(fuelRedox, t.FuelRedox, sizeof fuelRedox);
        std::memcpy(oxidRedox, t.OxidRedox, sizeof oxidRedox);
        Vmin = t.Vmin, Vmax = t.Vmax, dV = t.dV, dT = t.dT, dY = t.dY, Vmid = t.Vmid, Tmid = t.Tmid;
        Ymin = t.Ymin, Ymax = t.Ymax;
    }
    void put_back(Cheq_tbl_base& t) const {
        std::memcpy(t.FuelMix, fuelMix, sizeof fuelMix);
        std::memcpy(t.OxidMix, oxidMix, sizeof oxidMix);
        std::memcpy(t.FuelRedox, fuelRedox, sizeof fuelRedox);
        std::memcpy(t.OxidRedox, oxidRedox, sizeof oxidRedox);
        t.Vmin = Vmin, t.Vmax = Vmax, t.dV = dV, t.dT = dT, t.dY = dY, t.Vmid = Vmid, t.Tmid = Tmid;
        t.Ymin = Ymin, t.Ymax = Ymax;
    }
};

// Returns 1 when everything is loaded and 0 otherwise. It writes into t while it reads, so call it
// through CheqRestoreTable, which undoes the header fields on failure. The read order must match
// CheqSaveTable field by field, as the files carry no tags.
int restore(Cheq_tbl_base& t) {
    IProjectData* host = t.host;
    substra::log(host, "\nCheq: Restoring previously calculated table ... ");
    // The product file is required just when products are tracked; without it the property file
    // alone is not accepted.
    if (!exists(t.TblFile) || (t.NProducts > 0 && !exists(t.CTblFile))) {
        substra::log(host, "No table\n");
        return 0;
    }
    const auto mismatch = [&] {
        substra::log(host, "Data mismatch.\n");
        return 0;
    };
    {
        File f(std::fopen(t.TblFile.c_str(), "rb"));
        if (!f) return 0;
        Reader in(f.get());
        // Initialisers in one declaration run from left to right, so the reads follow the order in
        // the file. The same is relied on for the counts, flags and bounds below.
        const int32_t l1 = in.i32(), l2 = in.i32();
        if (!in.ok() || !read_matching_name(in, l1, t.FuelName) || !read_matching_name(in, l2, t.OxidName))
            return mismatch();
        const int32_t l3 = in.i32(), l4 = in.i32();
        // Names must match the object, but the mix texts are taken over from the file, as are the
        // volume bounds and redox values further down.
        if (!in.ok() || !read_text(in, l3, t.FuelMix) || !read_text(in, l4, t.OxidMix)) return mismatch();
        const int32_t nP = in.i32(), nT = in.i32(), nY = in.i32();
        // The arrays and the loops below are sized by the object's counts, so a different grid
        // cannot be loaded.
        if (!in.ok() || nP != t.N_P || nT != t.N_T || nY != t.N_Y) return mismatch();
        in.byte();  // LogP: not compared
        const uint8_t logT = in.byte(), logV = in.byte();
        if (!in.ok() || logT != t.LogT || logV != t.LogV) return mismatch();
        const double pMin = in.f64(), pMax = in.f64(), vMin = in.f64(), vMax = in.f64(), tMin = in.f64(),
                     tMax = in.f64();
        if (!in.ok() || !same_bits(pMin, t.Pmin) || !same_bits(pMax, t.Pmax) || !same_bits(tMin, t.Tmin) ||
            !same_bits(tMax, t.Tmax))
            return mismatch();
        // Volume bounds the lookups can use (a damaged file could hold anything).
        if (!std::isfinite(vMin) || !std::isfinite(vMax) || !(vMax > vMin)) return mismatch();
        t.Vmin = vMin;
        t.Vmax = vMax;
        for (double& r : t.FuelRedox) r = in.f64();
        for (double& r : t.OxidRedox) r = in.f64();
        if (!in.ok()) return 0;
        // The mixture fraction range is not stored in the file; it is always 0 to 1.
        t.Ymin = 0.0;
        t.Ymax = 1.0;
        substra::log(host, "\n");
        substra::log(host, "Cheq: <fuel>     %s\n", with_colons(t.FuelName).c_str());
        substra::log(host, "Cheq: <oxidizer> %s\n", with_colons(t.OxidName).c_str());
        substra::log(host, "Cheq: N_P = %d, N_T = %d, N_Y = %d\n", t.N_P, t.N_T, t.N_Y);
        substra::log(host, "Cheq: Pmin=%f, Pmax=%f, Tmin=%f, Tmax=%f\n", t.Pmin, t.Pmax, t.temperature_low(),
                     t.temperature_high());
        // Comes after the volume and Y bounds have been assigned, and before any data is loaded.
        t.set_steps_and_means();
        if (!t.tables_ready()) t.CheqAllocTables();  // same counts: the arrays are reused
        if (!t.tables_ready()) return 0;
        // One row holds all temperatures of a (Y, P) pair, eleven doubles per point. With N_T = 50
        // that is 550 doubles, or 4400 bytes, per read.
        std::vector<double> record(11 * static_cast<std::size_t>(t.N_T));
        for (int i = 0; i < t.N_Y; ++i)
            for (int j = 0; j < t.N_P; ++j) {
                if (!in.read(record.data(), record.size() * sizeof(double))) return 0;
                // Values of one point lie together: element 11 * 2 + 1 = 23 is TblU, second in
                // kRecordOrder, at the third temperature. Changing that order makes existing files
                // load into the wrong arrays without any error.
                for (int k = 0; k < t.N_T; ++k)
                    for (int m = 0; m < 11; ++m) (t.*kRecordOrder[m])[i][j][k] = record[11 * k + m];
            }
    }
    substra::log(host, "Cheq: Data loaded.\n");
    // Without tracked products the property file is the whole table.
    if (t.NProducts < 1) return 1;

    substra::log(host, "Cheq: Loading products:\n");
    File f(std::fopen(t.CTblFile.c_str(), "rb"));
    if (!f) return 0;
    Reader in(f.get());
    // This header repeats the names, counts, flags and bounds so that a product file from another
    // table is rejected. It has no mix texts, volume bounds or redox values.
    const int32_t l1 = in.i32(), l2 = in.i32();
    if (!in.ok() || !read_matching_name(in, l1, t.FuelName) || !read_matching_name(in, l2, t.OxidName))
        return mismatch();
    const int32_t nP = in.i32(), nT = in.i32(), nY = in.i32();
    if (!in.ok() || nP != t.N_P || nT != t.N_T || nY != t.N_Y) return mismatch();
    in.byte();
    const uint8_t logT = in.byte(), logV = in.byte();
    if (!in.ok() || logT != t.LogT || logV != t.LogV) return mismatch();
    const double pMin = in.f64(), pMax = in.f64(), tMin = in.f64(), tMax = in.f64();
    if (!in.ok() || !same_bits(pMin, t.Pmin) || !same_bits(pMax, t.Pmax) || !same_bits(tMin, t.Tmin) ||
        !same_bits(tMax, t.Tmax))
        return mismatch();
    if (in.i32() != t.NProducts || !in.ok()) return mismatch();
    // Products must have the same names in the same order, since the data blocks below are
    // identified by position alone.
    for (int n = 0; n < t.NProducts; ++n) {
        const int32_t len = in.i32();
        if (!in.ok() || !read_matching_name(in, len, t.product_name(n))) return mismatch();
    }
    // The read is the left operand, so it runs before ok() is asked. The check matters because a
    // short read yields 0, which is also a possible index.
    for (int n = 0; n < t.NProducts; ++n)
        if (in.i32() != (t.ProductIndex ? t.ProductIndex[n] : -1) || !in.ok()) return mismatch();
    substra::log(host, "Cheq: Products in system: ");
    for (int n = 0; n < t.NProducts; ++n)
        if (t.ProductIndex && t.ProductIndex[n] >= 0) substra::log(host, "%s ", t.product_name(n));
    substra::log(host, "\n");
    if (t.ProductY) {
        std::vector<double> row(static_cast<std::size_t>(t.N_T));
        for (int n = 0; n < t.NProducts; ++n) {
            // Skipped products leave no trace in the file. Writer and reader must therefore have
            // arrays for the same products, or all later blocks shift.
            if (!t.ProductY[n]) continue;
            for (int i = 0; i < t.N_Y; ++i)
                for (int j = 0; j < t.N_P; ++j) {
                    // The row goes through a buffer, so a short read does not leave half a row in
                    // the array.
                    if (!in.read(row.data(), row.size() * sizeof(double))) return 0;
                    std::memcpy(t.ProductY[n][i][j], row.data(), row.size() * sizeof(double));
                }
        }
    }
    substra::log(host, "Cheq: Products loaded.\n");
    return 1;
}

} // namespace

// Writes the cache files and returns 1, or returns 0 on any failure. Both files are complete on
// disk before either is renamed, so a failed write leaves the existing pair as it was.
int CheqSaveTable(Cheq_tbl_base& t) {
    if (t.TblFile.empty() || !t.tables_ready()) return 0;
    AtomicFile tbl(t.TblFile);
    tbl.i32(text_length(t.FuelName));
    tbl.i32(text_length(t.OxidName));
    tbl.text(t.FuelName);
    tbl.text(t.OxidName);
    tbl.i32(text_length(t.FuelMix));
    tbl.i32(text_length(t.OxidMix));
    tbl.text(t.FuelMix);
    tbl.text(t.OxidMix);
    tbl.i32(t.N_P);
    tbl.i32(t.N_T);
    tbl.i32(t.N_Y);
    const uint8_t flags[3] = {t.LogP, t.LogT, t.LogV};
    tbl.write(flags, 3);
    // The volume bounds stand between the pressure and temperature bounds, as restore() reads
    // them.
    for (const double d : {t.Pmin, t.Pmax, t.Vmin, t.Vmax, t.Tmin, t.Tmax}) tbl.f64(d);
    for (const double d : t.FuelRedox) tbl.f64(d);
    for (const double d : t.OxidRedox) tbl.f64(d);
    std::vector<double> record(11 * static_cast<std::size_t>(t.N_T));
    // The ok() tests stop the loops early, on a full disk for example; the failure itself is
    // reported by finish().
    for (int i = 0; i < t.N_Y && tbl.ok(); ++i)
        for (int j = 0; j < t.N_P && tbl.ok(); ++j) {
            for (int k = 0; k < t.N_T; ++k)
                for (int m = 0; m < 11; ++m) record[11 * k + m] = (t.*kRecordOrder[m])[i][j][k];
            tbl.write(record.data(), record.size() * sizeof(double));
        }
    if (!tbl.finish()) return 0;
    // With no products this is the whole job. Otherwise the finished file waits under its
    // temporary name, and an early return below lets the destructor delete it.
    if (t.NProducts <= 0) return tbl.commit() ? 1 : 0;

    if (t.CTblFile.empty()) return 0;
    AtomicFile ctbl(t.CTblFile);
    ctbl.i32(text_length(t.FuelName));
    ctbl.i32(text_length(t.OxidName));
    ctbl.text(t.FuelName);
    ctbl.text(t.OxidName);
    ctbl.i32(t.N_P);
    ctbl.i32(t.N_T);
    ctbl.i32(t.N_Y);
    ctbl.write(flags, 3);
    for (const double d : {t.Pmin, t.Pmax, t.Tmin, t.Tmax}) ctbl.f64(d);
    ctbl.i32(t.NProducts);
    for (int n = 0; n < t.NProducts; ++n) {
        ctbl.i32(text_length(t.product_name(n)));
        ctbl.text(t.product_name(n));
    }
    // -1 stands in when there is no index array, the same value restore() compares with.
    for (int n = 0; n < t.NProducts; ++n) ctbl.i32(t.ProductIndex ? t.ProductIndex[n] : -1);
    if (t.ProductY)
        for (int n = 0; n < t.NProducts; ++n) {
            if (!t.ProductY[n]) continue;
            for (int i = 0; i < t.N_Y; ++i)
                for (int j = 0; j < t.N_P; ++j)
                    ctbl.write(t.ProductY[n][i][j], static_cast<std::size_t>(t.N_T) * sizeof(double));
        }
    if (!ctbl.finish()) return 0;
    // The products first: a `.tbl` in place always has its `_c.tbl`.
    if (!ctbl.commit() || !tbl.commit()) return 0;
    return 1;
}

// The copy is taken before the first byte is read. On failure the texts, redox values, bounds and
// steps go back, so the object can still be used to calculate a new table.
int CheqRestoreTable(Cheq_tbl_base& t) {
    const RestoreBackup backup(t);
    const int ok = restore(t);
    if (!ok) backup.put_back(t);
    return ok;
}
