#include "descbuild/builder.h"
#include "runframe/error_trap.h"

int main() {
  return rf::run_program({"DESCBUIL", " \xEC Creating descript.ion files", descbuild::reset_run_state,
                          descbuild::run_builder, descbuild::show_summary});
}
