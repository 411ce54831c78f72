// The head of a Quillmark AppImage: the file is this program followed by a squashfs image of
// the application folder. It mounts that image read-only with FUSE on a private folder, runs
// the image's AppRun with APPIMAGE (this file) and APPDIR (the mount) set, and unmounts once
// the application has ended.
//
//   <file>.AppImage [arguments]        runs the application
//   <file>.AppImage --appimage-offset  prints where the image starts
//
// The application runs in this process (AppRun is exec'd); a child process serves the mount
// and is told to stop by the kernel when this process ends, so nothing is left mounted.
#define _GNU_SOURCE
#include <ll.h>

#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The image starts where this ELF ends: after its section headers, which the linker puts last.
static off_t elf_size(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file)
        return -1;
    Elf64_Ehdr header;
    const int ok = fread(&header, sizeof header, 1, file) == 1;
    fclose(file);
    if (!ok || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return -1;
    return (off_t)(header.e_shoff + (Elf64_Off)header.e_shentsize * header.e_shnum);
}

static struct fuse_lowlevel_ops operations(void) {
    struct fuse_lowlevel_ops ops;
    memset(&ops, 0, sizeof ops);
    ops.getattr = sqfs_ll_op_getattr;
    ops.opendir = sqfs_ll_op_opendir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.lookup = sqfs_ll_op_lookup;
    ops.open = sqfs_ll_op_open;
    ops.create = sqfs_ll_op_create;
    ops.release = sqfs_ll_op_release;
    ops.read = sqfs_ll_op_read;
    ops.readlink = sqfs_ll_op_readlink;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.forget = sqfs_ll_op_forget;
    ops.statfs = stfs_ll_op_statfs;
    return ops;
}

// Mounts the image, reports success with one byte on `ready`, and serves until told to stop.
static int serve(const char* image, off_t offset, const char* mount_point, int ready) {
    sqfs_ll* ll = sqfs_ll_open(image, (size_t)offset);
    if (!ll)
        return 1;
    char* argv[] = {"quillmark-appimage", "-o", "ro,nodev,nosuid", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, argv);
    struct fuse_lowlevel_ops ops = operations();
    sqfs_ll_chan channel;
    int status = 1;
    if (sqfs_ll_mount(&channel, mount_point, &args, &ops, sizeof ops, ll) == SQFS_OK) {
        if (fuse_set_signal_handlers(channel.session) != -1) {
            const char byte = 1;
            if (write(ready, &byte, 1) == 1) {
                close(ready);
                status = fuse_session_loop(channel.session) < 0;
            }
            fuse_remove_signal_handlers(channel.session);
        }
        sqfs_ll_destroy(ll);
        sqfs_ll_unmount(&channel, mount_point);
    }
    free(ll);
    return status;
}

int main(int argc, char* argv[]) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        perror("quillmark: /proc/self/exe");
        return 1;
    }
    self[length] = '\0';
    const off_t offset = elf_size(self);
    if (offset <= 0) {
        fprintf(stderr, "quillmark: %s is not an AppImage\n", self);
        return 1;
    }
    if (argc > 1 && strcmp(argv[1], "--appimage-offset") == 0) {
        printf("%lld\n", (long long)offset);
        return 0;
    }

    const char* temp = getenv("TMPDIR");
    // Room for "/AppRun" after it.
    char mount_point[PATH_MAX - 8];
    const int written = snprintf(mount_point, sizeof mount_point, "%s/.mount_quillmark-XXXXXX",
                                 temp && *temp ? temp : "/tmp");
    if (written < 0 || (size_t)written >= sizeof mount_point || !mkdtemp(mount_point)) {
        perror("quillmark: mount folder");
        return 1;
    }
    int ready[2];
    if (pipe(ready) != 0) {
        perror("quillmark: pipe");
        return 1;
    }
    const pid_t parent = getpid();
    const pid_t server = fork();
    if (server < 0) {
        perror("quillmark: fork");
        return 1;
    }
    if (server == 0) {
        close(ready[0]);
        // SIGTERM when the application (this process's parent, after exec) ends; the FUSE
        // signal handlers turn it into an orderly unmount.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(0);
        if (chdir("/") != 0)
            _exit(1);
        const int status = serve(self, offset, mount_point, ready[1]);
        rmdir(mount_point);
        _exit(status);
    }
    close(ready[1]);
    char byte = 0;
    ssize_t got;
    do
        got = read(ready[0], &byte, 1);
    while (got < 0 && errno == EINTR);
    close(ready[0]);
    if (got != 1) {
        waitpid(server, NULL, 0);
        rmdir(mount_point);
        fprintf(stderr, "quillmark: cannot mount the image of %s (is FUSE 3 installed?)\n", self);
        return 1;
    }

    char app_run[PATH_MAX];
    snprintf(app_run, sizeof app_run, "%s/AppRun", mount_point);
    setenv("APPIMAGE", self, 1);
    setenv("APPDIR", mount_point, 1);
    setenv("ARGV0", argv[0], 1);
    execv(app_run, argv);
    perror("quillmark: AppRun");
    return 1;
}
