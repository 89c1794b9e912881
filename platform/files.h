// Arquivos locais: a única gravação inteira (tmp, fsync, rename por cima, fsync da pasta), a movimentação
// que não substitui, e as pastas do programa (executável, dados por usuário, runtime).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Grava o arquivo inteiro de forma atômica: "<nome>.tmp" na mesma pasta, fsync, rename sobre o antigo,
// fsync da pasta. Uma queda em qualquer passo deixa o arquivo antigo ou o novo, nunca nenhum.
// modo: as permissões do arquivo novo; o padrão é só do dono (o que o caixa grava tem clientes, vendas e tokens).
// Um arquivo que outro programa lê (a entrada da partida automática) pede o seu modo.
bool WriteFileAtomic(const std::string &caminho, std::string_view dados, std::string *erro = nullptr,
                     unsigned modo = 0600);
// Acrescenta dados ao fim num write só (O_APPEND): duas threads não misturam pedaços. Criado com modo.
bool AppendFile(const std::string &caminho, std::string_view dados, unsigned modo = 0600);
// Arquivo novo gravado em pedaços (um download): criado só do dono, sem seguir link; Close confere o fechamento.
class FileWriter {
public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter &) = delete;
  FileWriter &operator=(const FileWriter &) = delete;
  // Cria (ou trunca) caminho; um link simbólico no lugar é recusado.
  bool Open(const std::string &caminho, std::string *erro = nullptr);
  bool Write(const char *dados, size_t n);
  bool Close();

private:
  int fd_ = -1;
};
// Move sem substituir (falha se o destino existe), com fsync da pasta de destino.
bool MoveNoReplace(const std::string &de, const std::string &para, std::string *erro = nullptr);
bool ReadFile(const std::string &caminho, std::string &dados);
bool FileExists(const std::string &caminho);
// Momento da última escrita, em segundos Unix; false quando o arquivo não pode ser lido.
bool FileWriteTime(const std::string &caminho, double &segundosUnix);
// Momento de criação (statx), senão o da última escrita, em segundos Unix.
bool FileBirthTime(const std::string &caminho, double &segundosUnix);
bool DeleteFile(const std::string &caminho);
// Apaga e sincroniza a pasta: depois de true o arquivo não volta numa queda. Arquivo ausente já é true.
bool DeleteFileSynced(const std::string &caminho, std::string *erro = nullptr);
// Chama cada com o nome de cada arquivo comum direto na pasta (um link conta pelo que aponta), na ordem em que a
// pasta os dá; o nome só vale durante a chamada. Nada é montado por entrada: listar a fila com milhares de vendas
// custa o que o núcleo custa. false quando a pasta não abre.
bool ListFiles(const std::string &pasta, const std::function<void(std::string_view nome)> &cada);
// Chama cada com o nome de cada pasta direto dentro da pasta (sem "." e ".."). false quando a pasta não abre.
bool ListDirectories(const std::string &pasta, const std::function<void(std::string_view nome)> &cada);
// O mesmo, com o inode que a pasta dá junto do nome (sem stat): gravar um arquivo inteiro troca o inode, então
// nome e inode iguais querem dizer o mesmo conteúdo.
bool ListFilesWithInode(const std::string &pasta,
                        const std::function<void(std::string_view nome, unsigned long long inode)> &cada);
// Hora da última escrita (segundos Unix) e tamanho em bytes; false quando o arquivo não pode ser lido.
bool FileWriteTimeAndSize(const std::string &caminho, double &segundosUnix, unsigned long long &bytes);
// Cria a pasta e as que faltam acima dela, com modo (só do dono, salvo quem pede outro); as que já existem
// ficam como estão.
bool ForceDirectories(const std::string &pasta, std::string *erro = nullptr, unsigned modo = 0700);
// Tira de grupo e outros toda permissão na pasta e em tudo dentro dela que é do usuário do processo (a pasta de
// uma versão antiga, criada aberta). Links não são seguidos; o que é de outro usuário fica como está.
// false quando a pasta não abre.
bool RestrictTreeToOwner(const std::string &pasta);

// Caminho completo do executável e sua pasta.
std::string ExecutablePath();
std::string ExecutableDir();
// Nome do executável sem extensão (nomeia a pasta de dados).
std::string ExecutableName();
// A pasta de dados local do usuário: $XDG_DATA_HOME (ou ~/.local/share), o equivalente de LOCALAPPDATA.
std::string LocalAppDataDir();
// A pasta de dados por usuário do usuário "em roaming": $XDG_CONFIG_HOME (ou ~/.config), o equivalente de APPDATA.
std::string RoamingAppDataDir();
// Pasta de arquivos de runtime: $XDG_RUNTIME_DIR, ou vazio quando não definido.
std::string RuntimeDir();
bool DirectoryWritable(const std::string &pasta);
// Quem é o dono e o modo do próprio caminho (sem seguir link); false quando não existe.
bool PathOwnerAndMode(const std::string &caminho, unsigned &dono, unsigned &modo);
// O usuário efetivo do processo.
unsigned CurrentUserId();
// Bytes livres para um usuário comum no disco do caminho; false quando não dá para saber.
bool FreeDiskBytes(const std::string &caminho, uint64_t &livres);

// A troca de um executável sem nunca ficar sem um que abra: cópia com fsync, link, rename por cima.
// Cópia inteira de de para para com o modo dado, e fsync antes de fechar. para é criado de novo: um arquivo ou
// link já no lugar faz a cópia falhar sem tocar nele nem no que ele aponta.
bool CopyFileSynced(const std::string &de, const std::string &para, unsigned modo, std::string *erro = nullptr);
// Permissões (os 12 bits baixos de st_mode) e tamanho; false quando o arquivo não existe.
bool FileMode(const std::string &caminho, unsigned &modo);
bool FileSize(const std::string &caminho, uint64_t &tamanho);
// Um segundo nome para o mesmo arquivo (falha se para existe).
bool HardLink(const std::string &de, const std::string &para, std::string *erro = nullptr);
// rename() que substitui o destino de uma vez; sem fsync (quem chama sincroniza a pasta, uma vez, no fim).
bool RenameReplace(const std::string &de, const std::string &para, std::string *erro = nullptr);
bool SyncDirectory(const std::string &pasta);

namespace files_test {
// Bytes livres que FreeDiskBytes devolve para qualquer caminho (o disco cheio dos testes); nullopt volta ao disco.
void SetFreeDiskBytes(std::optional<uint64_t> livres);
} // namespace files_test

} // namespace plat
