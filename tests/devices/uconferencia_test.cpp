// A conferência de consumo: as linhas de cada item com a vírgula do papel, a taxa só quando há, o TOTAL em letra
// dupla na metade das colunas e o título cortado nessa metade.
#include "devices/uconferencia.h"

#include <gtest/gtest.h>

#include "devices/uescpos.h"

namespace {

TDadosConferencia Dados(double taxa) {
  TDadosConferencia d;
  d.empresaNome = "Restaurante Pão";
  d.empresaCnpj = "12.345.678/0001-95";
  d.empresaTelefone = "(19) 3232-1000";
  d.referencia = "Mesa 7";
  d.nomes = {"Moqueca de peixe", "Caipirinha"};
  d.precos = {89.9, 22};
  d.quantidades = {1, 2.5};
  d.subtotal = 144.90;
  d.taxaPct = 12.5;
  d.taxaValor = taxa;
  d.total = d.subtotal + taxa;
  return d;
}

TEST(Conferencia, LinhasTaxaETotal) {
  const plat::TDateTime agora = plat::EncodeDateTime(2025, 3, 7, 9, 5, 59);
  const std::string com = MontarConferencia(Dados(18.11), 48, false, agora);
  EXPECT_NE(com.find(Centralizar("Restaurante Pao", 48)), std::string::npos) << com;
  EXPECT_NE(com.find("CONFERENCIA DE CONSUMO"), std::string::npos);
  EXPECT_NE(com.find(LinhaDuasColunas("Data/Hora", "07/03/2025 09:05", 48)), std::string::npos);
  EXPECT_NE(com.find("Caipirinha\n" + LinhaDuasColunas("2,5 x R$ 22,00", "R$ 55,00", 48)), std::string::npos);
  EXPECT_NE(com.find(LinhaDuasColunas("Taxa de servico 12,5%", "R$ 18,11", 48)), std::string::npos);
  EXPECT_NE(com.find("\x1D\x21\x11" + LinhaDuasColunas("TOTAL", "R$ 163,01", 24) + "\n"), std::string::npos);
  EXPECT_NE(com.find("\x1D\x21\x11Mesa 7\n"), std::string::npos);
  EXPECT_EQ(com.substr(com.size() - 3), "\x1D\x56\x01");

  const std::string sem = MontarConferencia(Dados(0), 32, false, agora);
  EXPECT_EQ(sem.find("Subtotal"), std::string::npos);
  EXPECT_EQ(sem.find("Taxa de servico"), std::string::npos);
  EXPECT_NE(sem.find(LinhaDuasColunas("TOTAL", "R$ 144,90", 16)), std::string::npos);
}

} // namespace
