// O estado privado da janela de venda que os testes preparam ou conferem, um campo por função. É a única porta
// de fora para ele (amiga de TFormVenda); o resto os testes alcançam como o caixa: teclas, cliques e painéis.
#pragma once
#include "sale/uvenda.h"

struct TFormVendaTeste {
  // O aviso de baixo da tela, como foi escrito por Avisar.
  static std::string &AvisoTexto(TFormVenda &v) { return v.AvisoTexto; }
  static int &Rolagem(TFormVenda &v) { return v.Rolagem; }
  static bool &Demo(TFormVenda &v) { return v.Demo; }
  static bool &DemoAtualiza(TFormVenda &v) { return v.DemoAtualiza; }
  static int FestaTema(const TFormVenda &v) { return v.FestaTema; }
  static std::string &NomeLoja(TFormVenda &v) { return v.NomeLoja; }
  static std::string &NomeOperador(TFormVenda &v) { return v.NomeOperador; }
  static const plat::Picture &LogoLoja(const TFormVenda &v) { return v.LogoLoja; }
  static bool Piscar(const TFormVenda &v) { return v.Piscar; }
  static int LinhaSobMouse(const TFormVenda &v) { return v.LinhaSobMouse; }
  static bool SobrePagar(const TFormVenda &v) { return v.SobrePagar; }
  static int AcaoPendente(const TFormVenda &v) { return v.AcaoPendente; }
  static int &VendasNaFila(TFormVenda &v) { return v.VendasNaFila; }
  static int ContadorTique(const TFormVenda &v) { return v.ContadorTique; }
  static bool &AbaixoDoZero(TFormVenda &v) { return v.AbaixoDoZero; }
  static const std::string &ProblemaBalanca(const TFormVenda &v) { return v.ProblemaBalanca; }
  static plat::Timer &TimerRelogio(TFormVenda &v) { return *v.TimerRelogio; }
  static plat::Timer &TimerVigiaCupom(TFormVenda &v) { return *v.TimerVigiaCupom; }
  static plat::Timer &TimerAnimacao(TFormVenda &v) { return *v.TimerAnimacao; }
  static int &TransferenciaIncertaNumero(TFormVenda &v) { return v.TransferenciaIncertaNumero; }
  static int &BaixaPendenteNumero(TFormVenda &v) { return v.BaixaPendenteNumero; }
  static const std::string &RefPagamento(const TFormVenda &v) { return v.RefPagamento; }
  // O registro da última venda gravada.
  static const std::string &UltimaVendaArquivo(const TFormVenda &v) { return v.UltimaVendaArquivo; }
};
