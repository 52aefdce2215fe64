#pragma once

// The logins an HTTP proxy asks for, worked out without any I/O: reading its challenges and
// writing the Proxy-Authorization answers for Basic, Digest and NTLM (Negotiate's token comes
// from the system's Kerberos, see net/kerberos.h).

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

enum class ProxyScheme { Basic, Digest, Ntlm, Negotiate };

// One challenge of a Proxy-Authenticate header.
struct ProxyChallenge
{
    QByteArray scheme;      // as sent, e.g. "NTLM"
    QByteArray data;        // the rest: parameters (Basic, Digest) or a base64 token (NTLM, Negotiate)
};

// Every challenge in the Proxy-Authenticate header values, in order. A value may hold several
// comma-separated challenges.
QList<ProxyChallenge> parseProxyChallenges(const QList<QByteArray> &headerValues);

// The scheme a challenge names, when it is one this program can answer.
std::optional<ProxyScheme> schemeOf(const ProxyChallenge &challenge);
QByteArray schemeName(ProxyScheme scheme);

// A parameter of a Basic or Digest challenge (`realm`, `nonce`...), unquoted; empty when absent.
QByteArray challengeParameter(const QByteArray &data, const QByteArray &name);

struct ProxyLogin
{
    QString user;       // may be DOMAIN\user for NTLM
    QString password;
};

QByteArray basicAnswer(const ProxyLogin &login);

// `uri` is what the request line names: host:port for CONNECT, the absolute URL otherwise.
// `clientNonce` is random in use; tests give a fixed one.
QByteArray digestAnswer(const ProxyLogin &login, const QByteArray &challengeData, const QByteArray &method,
                        const QByteArray &uri, const QByteArray &clientNonce);

// NTLM: the first message, and the answer to the proxy's challenge (NTLMv2). Empty when the
// challenge cannot be read.
QByteArray ntlmNegotiateAnswer();
struct NtlmClientInput
{
    QByteArray clientChallenge;     // 8 random bytes
    quint64 timestamp = 0;          // Windows FILETIME: 100 ns since 1601
};
QByteArray ntlmAuthenticateAnswer(const ProxyLogin &login, const QByteArray &challengeToken,
                                  const NtlmClientInput &input);
NtlmClientInput freshNtlmClientInput();

// The NTLMv2 proof of a login for a server challenge, as MS-NLMP computes it (for tests).
QByteArray ntlmV2Proof(const ProxyLogin &login, const QString &domain, const QByteArray &serverChallenge,
                       const QByteArray &blob);

} // namespace corvane
