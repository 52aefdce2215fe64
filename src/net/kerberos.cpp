/*
 * Gets one SPNEGO token for the proxy's HTTP service and wraps it as a Negotiate header value. A
 * failed GSSAPI call becomes readable text in the answer instead, so the caller tells success from
 * failure by whether the header is empty. Nothing is kept between calls.
 */
#include "net/kerberos.h"

#include <QStringList>
#include <QUrl>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

namespace corvane {

namespace {

// One status can carry several messages. The context is GSSAPI's cursor: it must start at 0, and
// it is 0 again after the last message.
QString statusText(OM_uint32 status, int type)
{
    QStringList parts;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
        if (gss_display_status(&minor, status, type, GSS_C_NO_OID, &context, &text) != GSS_S_COMPLETE)
            break;
        // The length is passed because a GSSAPI buffer need not end in a NUL.
        parts.append(QString::fromLocal8Bit(static_cast<const char *>(text.value), qsizetype(text.length)));
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return parts.join(QStringLiteral(", "));
}

// The mechanism's text is preferred because it names the concrete cause; the general text serves
// when the minor code is 0 or yields nothing.
QString errorText(OM_uint32 major, OM_uint32 minor)
{
    const QString minorText = minor != 0 ? statusText(minor, GSS_C_MECH_CODE) : QString();
    return minorText.isEmpty() ? statusText(major, GSS_C_GSS_CODE) : minorText;
}

} // namespace

NegotiateAnswer negotiateAnswer(const QString &proxyHost)
{
    // SPNEGO, as browsers and curl send it; proxies accept it and plain Kerberos alike.
    static gss_OID_desc spnego = {6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};

    OM_uint32 minor = 0;
    // Must outlive the import call, since nameBuffer only points into these bytes.
    const QByteArray service = "HTTP@" + QUrl::toAce(proxyHost);
    gss_buffer_desc nameBuffer{size_t(service.size()), const_cast<char *>(service.constData())};
    gss_name_t target = GSS_C_NO_NAME;
    OM_uint32 major = gss_import_name(&minor, &nameBuffer, GSS_C_NT_HOSTBASED_SERVICE, &target);
    if (GSS_ERROR(major))
        return {{}, errorText(major, minor)};

    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc token = GSS_C_EMPTY_BUFFER;
    // No mutual authentication: the proxy's answer token is never needed, one message does it.
    major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, target, &spnego, 0, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &token, nullptr, nullptr);
    NegotiateAnswer answer;
    // GSS_ERROR ignores "continue needed", which is a normal result with a usable token.
    if (GSS_ERROR(major) || token.length == 0) {
        answer.error = errorText(major, minor);
    } else {
        answer.header = "Negotiate "
            + QByteArray(static_cast<const char *>(token.value), qsizetype(token.length)).toBase64();
    }
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &token);
    if (context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&ignored, &context, GSS_C_NO_BUFFER);
    gss_release_name(&ignored, &target);
    return answer;
}

} // namespace corvane
