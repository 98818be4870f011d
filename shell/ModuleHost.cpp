#include "shell/ModuleHost.h"

#include "common/core/Gbk.h"
#include "common/core/Paths.h"
#include "common/core/School.h"
#include "common/core/SchoolDatabase.h"
#include "common/core/SchoolSettings.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <dlfcn.h>

namespace orvane::shell {

namespace {
using Export2 = int32_t (*)(const char *, const char *);
using Export3 = int32_t (*)(const char *, const char *, const char *);
} // namespace

ModuleHost::ModuleHost(const QString &libraryDir, const QString &appDir)
    : libraryDir_(libraryDir), appDir_(appDir) {}

QString ModuleHost::databasePath() const {
    return School(appDir_).databaseFile();
}

QString ModuleHost::serverShown() const {
    return School(appDir_).serverShown();
}

QString ModuleHost::databasePassword() const {
    return SchoolSettings(appDir_).databasePassword();
}

QString ModuleHost::libraryPath(const QString &library) const {
    return appendPath(libraryDir_, "/" + library + ".so");
}

bool ModuleHost::libraryExists(const QString &library) const {
    return QFileInfo(libraryPath(library)).isFile();
}

void *ModuleHost::load(const QString &library, QString *error) {
    if (auto it = handles_.find(library); it != handles_.end())
        return it->second;
    const QString path = libraryPath(library);
    if (!libraryExists(library)) {
        *error = QStringLiteral("缺少模块库 %1: %2 不存在").arg(library, path);
        return nullptr;
    }
    // Local binding: every module carries its own copy of the shared layer, so none may
    // resolve another's symbols. The handle is never closed; the host keeps libraries loaded.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("无法载入 %1: %2").arg(path, QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    handles_.emplace(library, handle);
    return handle;
}

ModuleHost::Result ModuleHost::call(const ModuleExport &e) {
    Result r;
    const std::function<int32_t()> f = bindCall(e, &r.error);
    if (!f)
        return r;
    r.called = true;
    errno = 0;
    r.value = f();
    r.countError = e.returnsCount ? errno : 0;
    return r;
}

QString ModuleHost::countFailure(int error) const {
    switch (error) {
    case 0:
        return QString();
    case ENOENT:
        return QStringLiteral("数据库 %1 不存在").arg(databasePath());
    case EILSEQ:
        return QStringLiteral("数据库路径 %1 没有完整地传到模块").arg(databasePath());
    default:
        // A Server= that no window opens says why, as the tools do.
        if (const QString refusal = schoolServerRefusal(appDir_); !refusal.isEmpty())
            return QStringLiteral("[Database] Server= 不被接受: %1").arg(refusal);
        if (const QString server = serverShown(); !server.isEmpty())
            return QStringLiteral(
                       "无法连接、登录或读取学校的数据库服务器 (%1) (请检查 [Database] Server= 和 Password)")
                .arg(server);
        return QStringLiteral("无法打开或读取数据库 %1 ([Database] Password 不对, 不是数据库, 或已经损坏)")
            .arg(databasePath());
    }
}

std::function<int32_t()> ModuleHost::bindCall(const ModuleExport &e, QString *error) {
    void *handle = load(e.library, error);
    if (!handle)
        return {};
    dlerror();
    void *symbol = dlsym(handle, toGbk(e.name).constData());
    if (!symbol) {
        *error = QStringLiteral("%1.so 没有导出函数 %2").arg(e.library, e.name);
        return {};
    }
    // The settings file is read afresh at every call, as the modules read it.
    const QString passwordText = SchoolSettings(appDir_).databasePassword();
    // The modules take their texts in GBK: a path with a character GBK cannot hold would
    // reach them as another path, and every module would tell it as a database it cannot
    // open. It is told here as what it is.
    if (!fitsGbk(appDir_)) {
        *error = QStringLiteral("应用目录 %1 含有 GBK 编码无法表示的字符, 而模块只接受 GBK 编码的路径: "
                                "请把它移到只含 GBK 字符的路径下")
                     .arg(appDir_);
        return {};
    }
    if (!fitsGbk(passwordText)) {
        *error = QStringLiteral("%1 中的 [Database] Password 含有 GBK 编码无法表示的字符")
                     .arg(settingsFile(appDir_));
        return {};
    }
    const QByteArray db = toGbk(databasePath());
    const QByteArray password = toGbk(passwordText);
    const QByteArray dir = toGbk(appDir_);
    if (e.textCount == 3)
        return [f = reinterpret_cast<Export3>(symbol), db, password, dir] {
            return f(db.constData(), password.constData(), dir.constData());
        };
    return [f = reinterpret_cast<Export2>(symbol), db, password] {
        return f(db.constData(), password.constData());
    };
}

} // namespace orvane::shell
