// Writing answer pools and reader results out as JSON, for the fuzz targets
// and the verdict helper that the differential check runs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "answer_pool/pool_reader.h"

namespace fuzz {

// Appends `text` as a JSON string. Only '"', '\' and control bytes are
// escaped; every other byte goes out as it is, so a string that is not valid
// UTF-8 stays visibly so to whoever reads the output.
inline void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// The pool as a JSON object that ParseAnswerPool reads back as the same pool.
inline std::string PoolAsObject(const answer_pool::AnswerPool& pool) {
  std::string out = "{";
  for (const answer_pool::Question& question : pool) {
    if (out.size() > 1) out.push_back(',');
    AppendJsonString(out, question.key);
    out.push_back(':');
    if (!question.options) {
      out += "null";
      continue;
    }
    out.push_back('[');
    for (size_t i = 0; i < question.options->size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendJsonString(out, (*question.options)[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

// The pool as a JSON array of [key, options-or-null] pairs, which keeps the
// order of the questions for a reader that would lose it in an object.
inline std::string PoolAsPairs(const answer_pool::AnswerPool& pool) {
  std::string out = "[";
  for (const answer_pool::Question& question : pool) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('[');
    AppendJsonString(out, question.key);
    out.push_back(',');
    if (!question.options) {
      out += "null";
    } else {
      out.push_back('[');
      for (size_t i = 0; i < question.options->size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendJsonString(out, (*question.options)[i]);
      }
      out.push_back(']');
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing beyond U+10FFFF. Written out here rather than taken from base/utf8
// so that it checks that code instead of repeating it.
inline bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t width;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      width = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      width = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < width) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (size_t k = 2; k < width; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += width;
  }
  return true;
}

}  // namespace fuzz
