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

// The whole file as a NUL-terminated text, or the end of the program.
std::vector<char> read_source(const Str255& file) {
    std::string path = file_native_path(file.view());
    std::vector<uint8_t> bytes = file_read_or_die(path);
    if (bytes.size() >= SHADER_SOURCE_MAX)
        file_fatal(path,
                   "shader source of " + std::to_string(bytes.size()) +
                       " bytes is too large (at most " + std::to_string(SHADER_SOURCE_MAX - 1) +
                       ")",
                   EFBIG);
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back('\0');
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

void compile(GLhandleARB shader, const Str255& file) {
    glCompileShaderARB(shader);
    if (!shader_compiled(shader))
        log_failure("[gl] shader compile failed: " + file.str(), info_log(shader));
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
    program = glCreateProgramObjectARB();
    vertex_shader = glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    fragment_shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);

    const GLcharARB* text = vertex_source.data();
    glShaderSourceARB(vertex_shader, 1, &text, nullptr);
    text = fragment_source.data();
    glShaderSourceARB(fragment_shader, 1, &text, nullptr);
    compile(vertex_shader, vertex_file);
    compile(fragment_shader, fragment_file);
    glAttachObjectARB(program, vertex_shader);
    glAttachObjectARB(program, fragment_shader);
    glLinkProgramARB(program);
    if (!shader_linked(program))
        log_failure("[gl] shader link failed: " + vertex_file.str() + " + " + fragment_file.str(),
                    info_log(program));
}
