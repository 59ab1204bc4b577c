#include "listconv/listing.h"
#include "runframe/error_trap.h"

int main() {
  const rf::ProgramDescription program{
      "LISTCONV", " \xEC Converting MAKEDATA.001 to filedirg.001", listconv::convert_listing, nullptr};
  return rf::run_program(program);
}
