#include "descbuild/builder.h"
#include "runframe/error_trap.h"

int main() {
  // Kept here, not in run_builder, as the summary of the shutdown shows it
  // also after run_builder has left through a failure.
  descbuild::RunState run;
  return rf::run_program({"DESCBUIL", " \xEC Creating descript.ion files", [&run] { descbuild::run_builder(run); },
                          [&run] { descbuild::show_summary(run); }});
}
