// EXPLICA: the explanation of one employee's rows, from a partial run that is rolled back.
//
// The rows explained are the rows a partial run of the employee writes now, so the
// explanation runs exactly that: ZUNTAR for the employee, with a recorder installed, inside a
// transaction opened here and always rolled back. Its questions are answered OK (whatever it
// deletes or writes is undone), its messages are kept with the explanation, and no lock
// outlives it. The figures are the ones the run computed while the recorder listened.
#include "liqcnv/explain.hpp"

#include <stdexcept>
#include <string>

#include "foundations/recorder.hpp"
#include "liqcnv/liqcnv.hpp"

namespace liqcnv::explain {

namespace {

// The host while an explanation runs: every question answered OK, messages kept, nothing
// redisplayed; the clipboard goes to the host in place.
class ExplainHost : public Host {
  public:
    ExplainHost(Host& previous, Recorder& recorder) : previous_(previous), recorder_(recorder) {}
    bool ask(const std::string&, const std::string&) override { return true; }
    void message(const std::string& caption, const std::string& text) override {
        recorder_.message(caption.empty() ? text : caption + ": " + text);
    }
    void redisplay() override {}
    void cursor(bool) override {}
    void clipboard(const std::string& text) override { previous_.clipboard(text); }

  private:
    Host& previous_;
    Recorder& recorder_;
};

// The recorder and the host in place for the length of the run, whatever ends it.
struct Listening {
    Recorder* recorder_before;
    Host* host_before;
    Listening(Recorder& r, Host& h) : recorder_before(REC), host_before(set_host(&h)) { REC = &r; }
    ~Listening() {
        REC = recorder_before;
        set_host(host_before);
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
};

}  // namespace

Explanation EXPLICA(std::string_view employee, std::string_view concepto) {
    if (db::in_transaction())
        throw std::logic_error("an explanation runs in a transaction of its own, rolled back");
    GLO.TIPPRC = "P";
    GLO.E_D = employee;

    Explanation e;
    e.convenio = GLO.CONVENIO.str();
    e.convenio_name = CNV.DESCRIPCION.str();
    e.period = {GLO.ANO.str(), GLO.MES.str(), GLO.PRD.str(), GLO.F_INICIAL, GLO.F_FINAL};

    Recorder recorder(GLO.E_D.str());
    ExplainHost host(liqcnv::host(), recorder);
    {
        const Listening listening(recorder, host);
        db::begin();
        try {
            ZUNTAR();
        } catch (...) {
            db::rollback_open();
            throw;
        }
        db::rollback();
    }

    Explanation r = recorder.explanation(concepto);
    r.convenio = e.convenio;
    r.convenio_name = e.convenio_name;
    r.period = e.period;
    return r;
}

}  // namespace liqcnv::explain
