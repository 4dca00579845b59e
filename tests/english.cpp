// Linked into every test program: the commands the tests start speak English whatever the
// developer's own language is, so tests that read English texts pass under LANG=es_CO.UTF-8
// too. A test that wants Spanish asks for it on its command line.
#include <cstdlib>
#include <initializer_list>

namespace {

const bool english = [] {
    ::setenv("LANG", "C.UTF-8", 1);
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(v);
    return true;
}();

}  // namespace
