#pragma once
// descbuild --check: walks IONFILES.TXT and looks up FILEDIR.1ST as a run
// does, writes nothing, and reports what a run would write, drop or stop at.
namespace descbuild {

// Prints the report; returns the exit status (0 all written, 1 something
// dropped, 2 the run would stop before the end of the catalogue).
int check_catalogue();

}  // namespace descbuild
