#pragma once
// The two line writers of the deck. A writer formats its line into the line
// buffer (ABQ_STATE.line) with blanks wherever number fields put them and '@'
// where a blank must reach the deck; the line writers remove every blank,
// break lines longer than 132 characters after a comma, and write the pieces
// to the deck (model data) or to the private step file (step data, copied to
// the end of the deck once the model data is complete).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace abaqusexport {

// Builds one line in the line buffer; write() or step() hands it over.
class Line {
public:
    Line() = default;
    explicit Line(std::string_view text) { t(text); }
    Line& t(std::string_view text);                       // literal text (Aw without width)
    Line& a(std::string_view text, int w);                // Aw
    Line& a_right(std::string_view text, int w);          // text right-aligned in w columns
    Line& i(std::int64_t v, int w);                       // Iw
    Line& e(double v, int w, int d);                      // Ew.d
    Line& g(double v, int w, int d);                      // Gw.d of an 8-byte real
    Line& g4(float v, int w, int d);                      // Gw.d of a 4-byte real
    Line& f(double v, int w, int d);                      // Fw.d
    void write();  // ABQ_WRITE_LINE
    void step();   // ABQ_WRITE_STEP_LINE
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Squeezes a buffer: drops blanks; with hard_blanks, '@' becomes a blank.
std::string squeeze_line(std::string_view buffer, bool hard_blanks);
// The pieces a squeezed line is written as (one, two or three).
std::vector<std::string> split_line(const std::string& text);

void ABQ_WRITE_LINE();
void ABQ_WRITE_STEP_LINE();
// Copies the step file into the deck through ABQ_WRITE_LINE and removes it.
void ABQ_COPY_STEP_LINES();

// Deck file: opened as Translator.INP in the working folder.
bool open_deck(const std::string& path);
// Writes one record to the deck as it stands (the title line).
void write_deck_record(std::string_view text);
void close_deck();

}  // namespace abaqusexport
