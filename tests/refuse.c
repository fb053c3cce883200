/* The sandbox the tests start netid in, one system call refused by a
 * seccomp filter, as systemd or a container's profile refuse it. Every
 * other call is allowed. The filter is inherited by COMMAND's children,
 * and survives setpriv and sshd's privilege separation.
 *
 *   nonetlink COMMAND [ARG...]: socket(AF_NETLINK, ...) refused with
 *       EAFNOSUPPORT, as systemd's RestrictAddressFamilies and a container's
 *       seccomp profile without netlink refuse it. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define NATIVE_ARCH AUDIT_ARCH_I386
#else
#error "no audit architecture known for this machine"
#endif

#define FIELD(name) offsetof(struct seccomp_data, name)

#define PROGRAM "nonetlink"
/* The family, the low half of the first argument. */
#define REFUSED_CALL __NR_socket
#define REFUSED_FAMILY AF_NETLINK
#define REFUSAL EAFNOSUPPORT

int main(int argc, char *argv[])
{
    struct sock_filter filter[] = {
        /* A call of another architecture (x32, i386 on x86_64) is not
         * looked at: netid and what runs it are native programs. */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FIELD(arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FIELD(nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, REFUSED_CALL, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FIELD(args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, REFUSED_FAMILY, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (REFUSAL & SECCOMP_RET_DATA)),
    };
    const struct sock_fprog program = { sizeof filter / sizeof filter[0], filter };

    if (argc < 2) {
        fprintf(stderr, "usage: " PROGRAM " COMMAND [ARG...]\n");
        return 2;
    }
    /* Without no_new_privs an unprivileged caller may not install a
     * filter; it also keeps a set-uid COMMAND from shedding it. */
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        fprintf(stderr, PROGRAM ": cannot install the filter: %s\n", strerror(errno));
        return 125;
    }
    execvp(argv[1], argv + 1);
    fprintf(stderr, PROGRAM ": cannot run %s: %s\n", argv[1], strerror(errno));
    return 127;
}
