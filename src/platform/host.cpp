// The installed host runtime, per thread, with a silent default that answers No.
#include "liqcnv/host.hpp"

namespace liqcnv {

namespace {
class SilentHost : public Host {
  public:
    bool ask(const std::string&, const std::string&) override { return false; }
    void message(const std::string&, const std::string&) override {}
    void redisplay() override {}
    void cursor(bool) override {}
    void clipboard(const std::string&) override {}
};
SilentHost g_silent;
thread_local Host* g_host = nullptr;
}  // namespace

Host& host() {
    return g_host ? *g_host : g_silent;
}

Host* set_host(Host* h) {
    Host* old = g_host;
    g_host = h;
    return old;
}

}  // namespace liqcnv
