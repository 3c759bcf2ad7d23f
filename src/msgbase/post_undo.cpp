/*
 * Turns a message plan into two cut-back entries, text before header, each carrying the old size,
 * planned span, checksum and bytes.
 */
#include "msgbase/post_undo.h"

#include <vector>

namespace lumi {

CutBack PostCutBack(const PostPlan& plan, uint8_t mark) {
  CutBack cut{mark, {}, true};
  cut.files.push_back({plan.text_path, plan.text_size, plan.text_offset, plan.text_offset + plan.text.size(),
                       Crc32(plan.text), plan.text, {}});
  // Both fields count 81-byte records: text landing 162 bytes further on makes each 2 higher than
  // planned.
  const std::vector<LandedNumber> numbers = {{header::TextStart, 0, kMessageLineSize},
                                             {header::TextEnd, 0, kMessageLineSize}};
  cut.files.push_back({plan.headers_path, plan.headers_size, plan.header_offset,
                       plan.header_offset + plan.header.size(), Crc32(plan.header), plan.header, numbers});
  return cut;
}

}  // namespace lumi
