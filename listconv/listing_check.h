#pragma once
// listconv --check: reads MAKEDATA.001 as a run does, writes nothing, and
// reports the entries a run would write, drop or cut.
namespace listconv {

// Prints the report; returns the exit status (0 all kept, 1 something
// dropped or cut, 2 the run would stop with an error report).
int check_listing();

}  // namespace listconv
