// O movimento de dinheiro ligado à janela: o movimento vai para a fila do turno antes de qualquer papel, e uma
// impressora com problema não desfaz o que já foi gravado (o aviso diz as duas coisas, para ninguém registrar
// de novo só para ter o papel).
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "devices/ufechamento.h"
#include "devices/uimpressao.h"
#include "sale/uvenda.h"

void TFormVenda::SangriaRegistrada(const std::string &tipo, const std::string &descricao, double valor) {
  valor = ArredondarCentavos(valor);
  std::string aviso = "Registrado: " + tipo + " de " + FormatarReais(valor) + ".";
  if (!Demo) {
    std::string erro;
    if (!RegistrarMovimento(tipo, descricao, valor, &erro)) {
      Sangria.Erro = "Não consegui registrar: " + erro;
      Invalidar();
      return;
    }
    // As duas vias num só trabalho: saem juntas, na ordem, ou o aviso diz que não saíram.
    const TConfig cfg = Config();
    std::string papel;
    for (int via = 1; via <= 2; ++via)
      papel += MontarMovimento(AgoraServidor(), tipo, descricao, NomeLoja, via, NumeroCaixa(), NomeOperador, valor,
                               cfg.Colunas, cfg.LetraAlta);
    Janela.SetCursor(plat::Cursor::Wait);
    std::string mensagem;
    if (!::Imprimir(papel, mensagem))
      aviso += " " + AvisoNaoImprimiu(mensagem);
    Janela.SetCursor(plat::Cursor::Arrow);
  }
  Sangria.Fechar();
  AcordarEnviador();
  Avisar(aviso);
}
