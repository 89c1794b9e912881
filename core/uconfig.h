// Configurações do caixa: o registro TConfig, "config.ini" na pasta de dados com as migrações de uma vez só,
// a cópia "config-pdv.ini" ao lado do executável, o id do aparelho e a partida automática com a sessão.
#pragma once

#include <functional>
#include <string>

// Configurações da balança achadas nos arquivos do programa antigo, como estavam lá.
struct TBalancaAntiga {
  std::string Porta;
  int Baud = 9600;
  std::string Protocolo;
};

struct TConfig {
  std::string ImpressoraNome; // vazio = escolher sozinho
  bool ImpressoraAtiva = true;
  int Colunas = 48; // caracteres por linha do papel
  bool LetraAlta = false;
  bool BalancaAtiva = true;
  std::string Porta = "COM1";
  int Baud = 9600;
  std::string Formato = "8N1";
  std::string ModoQr = "imagem"; // "imagem", "nativo" ou "bematech"
  bool UsaPeso = false;
  std::string Protocolo = "toledo"; // "toledo", "filizola", "elgin_urano" ou "generico"
  bool MaquininhaIntegrada = false;
  bool EnvioLigado = true; // não vai para o arquivo: volta a true a cada carga
  std::string AparelhoId;  // GUID minúsculo sem chaves; vazio antes da primeira carga
};

// Cópia do registro, de qualquer fio (o enviador e a rodada de suporte leem por aqui).
TConfig Config();
// Troca o registro (fio principal); o arquivo só muda com SalvarConfig.
void DefinirConfig(const TConfig &config);

// Pasta de dados + "config.ini"; pasta do executável + "config-pdv.ini".
std::string CaminhoConfig();
std::string CaminhoConfigAntigo();

// Lê "config.ini" (semeado por "config-pdv.ini" quando falta) e faz as migrações. No modo demo lê, mas não
// grava nada: o id do aparelho fica só na memória.
void CarregarConfig();
// Grava o registro em "config.ini" e copia o arquivo sobre "config-pdv.ini" (falha dessa cópia não conta).
// No modo demo não faz nada. False quando "config.ini" não foi gravado.
bool SalvarConfig();
// Partida automática com a sessão do usuário: $XDG_CONFIG_HOME/autostart/tarvio.desktop.
// false com o motivo em erro (também registrado nos eventos).
bool RegistrarInicioAutomatico(std::string *erro = nullptr);
// A entrada existe e não está escondida (Hidden=true).
bool InicioAutomaticoLigado();
// Apaga a entrada e sincroniza a pasta; sem entrada já é sucesso. false com o motivo.
bool RemoverInicioAutomatico(std::string *erro = nullptr);
// A linha "Exec=" dessa entrada: o caminho entre aspas, com os escapes do formato .desktop.
std::string LinhaExecAutostart(const std::string &executavel);

// Quem lê as configurações da balança nos arquivos do programa antigo (a unidade da balança, ligada pela partida);
// true quando achou uma porta. Enquanto ninguém é ligado, ninguém procura: a marca herdou_antigo fica em 0, a
// procura pendente para a primeira carga que tiver quem procure.
void DefinirProcuraBalancaAntiga(std::function<bool(TBalancaAntiga &)> procura);

// Desvios para os testes: a pasta "ao lado do executável" e quem procura a balança do programa antigo.
// Vazios voltam ao normal.
struct TDesviosConfig {
  std::string PastaExecutavel; // com a barra final
  std::function<bool(TBalancaAntiga &)> HerdarBalanca;
};
void DesviarConfig(const TDesviosConfig &desvios);
