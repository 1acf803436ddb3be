/*
 * Builds a student CSV text in memory, row by row, from short word lists and a fixed-seed
 * generator. Every random choice comes from one Random object, so the order of the draws
 * determines the text. Each cell passes through AppendCell, which adds quotes where CSV needs
 * them.
 */
#include "bench/student_csv.h"

#include <cstdint>
#include <iterator>

namespace bench {

namespace {

// The columns must stay in the order of the cells array in MakeStudentCsv, which is matched to
// them by position alone.
constexpr const char* kHeader =
    "SrNo,First Name,Last Name,Phone,Email,Gender,Current Level of Study,Field of Study,"
    "Age Group,Nationality,Native State,Funding Source,Accommodation Type,"
    "Q19 Response (belonging),Q24 Response (academic),Q29 Response (recognition),"
    "Q34 Response (voice),Q39 Response (comms),Q44 Response (growth)\r\n";

constexpr const char* kFirst[] = {"Asha", "Ravi", "Meera", "Arjun", "Divya", "Kiran", "Nisha"};
constexpr const char* kLast[] = {"Rao", "Iyer", "Nair", "Sharma", "Gupta", "Menon", "Reddy"};
constexpr const char* kLevels[] = {"UG", "PG", "PhD"};
constexpr const char* kFields[] = {"Physics", "History", "Design", "Law"};
constexpr const char* kStates[] = {"Kerala", "Karnataka", "Tamil Nadu", "Maharashtra", "Goa"};
// Some answers hold commas or quotes, so that the text exercises quoted cells and doubled quotes.
constexpr const char* kAnswers[] = {
    "More mentoring, please.",       "Regular town halls with the dean",
    "A clearer workload policy",     "Peer recognition, monthly",
    "\"Open door\" hours",           "A shared department calendar",
    "Smaller classes in first year", "Nothing to add",
};

// A small fixed-seed generator: the text must not depend on the library.
class Random {
 public:
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits: the low bits of such a generator repeat in short cycles, which Next()
    // % 2 would show.
    return static_cast<uint32_t>(state_ >> 33);
  }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Next() % N];
  }

 private:
  uint64_t state_ = 7;
};

// Appends a cell, quoted when it holds a comma or a quote.
void AppendCell(std::string& out, const std::string& cell) {
  if (cell.find_first_of(",\"") == std::string::npos) {
    out += cell;
    return;
  }
  // Quotes inside the cell are doubled: "Open door" hours is written as """Open door"" hours".
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string MakeStudentCsv(size_t rows) {
  Random random;
  std::string text = kHeader;
  text.reserve(rows * 320);
  for (size_t serial = 1; serial <= rows; ++serial) {
    const std::string first = random.Pick(kFirst), last = random.Pick(kLast);
    // A braced list is evaluated from left to right, so the draws happen in cell order; adding or
    // moving one changes the text that follows. The phone sum lies between 100000000 and
    // 999999999, always nine digits.
    const std::string cells[] = {
        std::to_string(serial),
        first,
        last,
        "+91 9" + std::to_string(100000000 + random.Next() % 900000000),
        std::string(first).append(".").append(last).append(std::to_string(serial)) + "@example.edu",
        random.Next() % 2 ? "F" : "M",
        random.Pick(kLevels),
        random.Pick(kFields),
        "22-25",
        "Indian",
        random.Pick(kStates),
        "Scholarship",
        "Hostel",
        random.Pick(kAnswers),
        random.Pick(kAnswers),
        random.Pick(kAnswers),
        random.Pick(kAnswers),
        random.Pick(kAnswers),
        random.Pick(kAnswers),
    };
    for (size_t i = 0; i < std::size(cells); ++i) {
      if (i != 0) text += ',';
      AppendCell(text, cells[i]);
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace bench
