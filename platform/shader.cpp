// Shader program loader. Sources are read whole before anything is handed to
// GL; the compile and link results are read back only to log what the driver
// said, so a broken program is visible in the log instead of silently drawing
// nothing.
#include "platform/shader.h"
#include "platform/fileio.h"
#include "platform/subsys.h"

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The whole file as a NUL-terminated text; false with `what` and `code` (the
// system error number) when it cannot be read or is too large.
bool try_read_source(const std::string& path, std::vector<char>& text, std::string& what,
                     int& code) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, bytes, &code)) {
        what = file_error_text(code);
        return false;
    }
    if (bytes.size() >= SHADER_SOURCE_MAX) {
        code = EFBIG;
        what = "shader source of " + std::to_string(bytes.size()) +
               " bytes is too large (at most " + std::to_string(SHADER_SOURCE_MAX - 1) + ")";
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    text.push_back('\0');
    return true;
}

// The whole file as a NUL-terminated text, or the end of the program.
std::vector<char> read_source(const Str255& file) {
    std::string path = file_native_path(file.view());
    std::vector<char> text;
    std::string what;
    int code = 0;
    if (!try_read_source(path, text, what, code)) file_fatal(path, what, code);
    return text;
}

std::string info_log(GLhandleARB obj) {
    GLint length = 0;
    glGetObjectParameterivARB(obj, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 1) return "(no log)";
    std::string log(size_t(length), '\0');
    GLsizei written = 0;
    glGetInfoLogARB(obj, length, &written, log.data());
    log.resize(size_t(written > 0 ? written : 0));
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == '\0'))
        log.pop_back();
    return log;
}

void log_failure(const std::string& what, const std::string& log) {
    // A Str255 holds 255 characters: the driver's log goes out line by line.
    log_line(Str255(what));
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        for (size_t i = 0; i < line.size(); i += 240)
            log_line(Str255("[gl]   " + line.substr(i, 240)));
        start = end + 1;
    }
}

bool compile(GLhandleARB shader, const Str255& file) {
    glCompileShaderARB(shader);
    if (shader_compiled(shader)) return true;
    log_failure("[gl] shader compile failed: " + file.str(), info_log(shader));
    return false;
}

// The program and its two shader objects made from the sources, compiled,
// attached and linked, as start-up has always made them. False when a compile
// or the link failed (logged with the driver's info log).
bool build_program(GLhandleARB& vertex_shader, GLhandleARB& fragment_shader, GLhandleARB& program,
                   const std::vector<char>& fragment_source, const std::vector<char>& vertex_source,
                   const Str255& fragment_file, const Str255& vertex_file) {
    program = glCreateProgramObjectARB();
    vertex_shader = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    fragment_shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);

    const GLcharARB* text = vertex_source.data();
    glShaderSourceARB(vertex_shader, 1, &text, nullptr);
    text = fragment_source.data();
    glShaderSourceARB(fragment_shader, 1, &text, nullptr);
    bool ok = compile(vertex_shader, vertex_file);
    ok = compile(fragment_shader, fragment_file) && ok;
    glAttachObjectARB(program, vertex_shader);
    glAttachObjectARB(program, fragment_shader);
    glLinkProgramARB(program);
    if (shader_linked(program)) return ok;
    log_failure("[gl] shader link failed: " + vertex_file.str() + " + " + fragment_file.str(),
                info_log(program));
    return false;
}

} // namespace

bool shader_compiled(GLhandleARB shader) {
    GLint ok = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

bool shader_linked(GLhandleARB program) {
    GLint ok = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    return ok != 0;
}

void shader_load_program(GLhandleARB& vertex_shader, GLhandleARB& fragment_shader,
                         GLhandleARB& program, const Str255& fragment_file,
                         const Str255& vertex_file) {
    // Both files are read before GL sees anything, so a bad file stops the
    // program without half-made objects (and without a GL context).
    std::vector<char> fragment_source = read_source(fragment_file);
    std::vector<char> vertex_source = read_source(vertex_file);
    build_program(vertex_shader, fragment_shader, program, fragment_source, vertex_source,
                  fragment_file, vertex_file);
}

bool shader_try_load_program(GLhandleARB& program, const Str255& fragment_file,
                             const Str255& vertex_file, std::string& error) {
    std::vector<char> sources[2];
    const Str255* files[2] = {&fragment_file, &vertex_file};
    for (int i = 0; i < 2; i++) {
        std::string path = file_native_path(files[i]->view());
        std::string what;
        int code = 0;
        if (!try_read_source(path, sources[i], what, code)) {
            error = path + ": " + what;
            return false;
        }
    }
    GLhandleARB vertex_shader = 0, fragment_shader = 0, made = 0;
    if (!build_program(vertex_shader, fragment_shader, made, sources[0], sources[1], fragment_file,
                       vertex_file)) {
        shader_delete_program(made);
        error = file_native_path(fragment_file.view()) + " + " +
                file_native_path(vertex_file.view()) +
                ": the program does not compile or link (the driver's words are in the log)";
        return false;
    }
    program = made;
    return true;
}

void shader_delete_program(GLhandleARB program) {
    if (!program) return;
    // The shaders first: attached, they are only flagged, and go when the
    // program's deletion detaches them.
    GLhandleARB attached[8];
    GLsizei count = 0;
    glGetAttachedObjectsARB(program, 8, &count, attached);
    for (GLsizei i = 0; i < count; i++)
        glDeleteObjectARB(attached[i]);
    glDeleteObjectARB(program);
}
