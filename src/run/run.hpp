// The routines of the run, shared by the files of src/run/ (the local routines of ZUNTAR).
#pragma once

#include "run/run_state.hpp"

namespace liqcnv::run {

// Run entry (entry.cpp).
void BUSCAMLC();
void BORRAMLC();

// Employee loop (employees.cpp).
void LIQEMPLEADOS();
void LIQEMPLEADO();
void LEEADELANTE();
void CARGAQEMPV();
void CARGANOV();
void LLENAMLCEMP();

// Payroll movement loading (movements.cpp).
void CARGAMLQ();
void MLQ_ADELANTE();
void CARGACPR();
void FILTROCCOV();

// Concept loop and dispatch (concepts.cpp).
void LIQCONCEPTOS();
void LIQCONCEPTO();
void EJECUTAPOL();
void ADDTABN();
void ADDTABN(const NVNV_t& row);

// Third party novelties (third_parties.cpp).
void LIQTERCEROS();
void CARGANOVTER();
void SUMAQNVNV();
void ADDQNVNV();
void CARGAPRO();
void LIQTERCERO();

// Aggregate concepts and administration fee (closing.cpp).
void LIQAGRUPA();
void LIQADMIN();
void VERIFICAMLC();
void VERIFPOL08();

}  // namespace liqcnv::run
