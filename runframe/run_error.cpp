/*
 * Keeps the section the program is in, which guards set and restore in nested order, and stamps it
 * on each error raised here.
 */
#include "runframe/run_error.h"

#include "platform/break_request.h"

namespace rf {
namespace {
Section section_now = Section::none;
}  // namespace

void raise_error(ErrorNumber number) { throw RunError(number, section_now); }

Section current_section() { return section_now; }

SectionGuard::SectionGuard(Section section) : previous_(section_now) { section_now = section; }
SectionGuard::~SectionGuard() { section_now = previous_; }

void raise_break_stop() { throw BreakStop{}; }

}  // namespace rf
