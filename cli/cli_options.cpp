/*
 * Parses the command line into CliOptions, then checks the options against each other and against
 * the kind of run: a bench file, an offline inspect or a lone run on a port. A refusal returns
 * false with its text in message. Help and version also return false, but with helpAsked set, so
 * the caller can print the text as output rather than as an error. The checks run in a fixed order
 * and the first that fails ends the parse, so out can be left partly filled. The help text is
 * built on each parse, with the command list put into kDescription.
 */
#include "cli/cli_options.h"

#include "platform/version.h"

#include <QCommandLineParser>
#include <algorithm>

namespace {

// Used as the parser's application description. arg() fills its single %1 marker with
// commandListHelp()'s text.
const char kDescription[] =
    "Drives a Morvabox over its serial line (and UDP in network mode) with the same\n"
    "engine as the window.\n"
    "\n"
    "Each run connects, waits for the box to be switched on, recognises it, uploads\n"
    "its flash-loader, attaches and pings it; then the commands run in the order\n"
    "given on that one attach, stopping at the first that fails. Files are checked\n"
    "before the port is opened; every command is checked against the model right\n"
    "after the attach, so a refusal ends the run before anything is sent.\n"
    "\n"
    "Commands:\n"
    "%1"
    "\n"
    "Exit status: 0 done; 1 the box did not answer (attach, Ping or a request),\n"
    "started over during the boot dialogue, or a command failed on the box (also:\n"
    "image too big); 2 bad arguments, not confirmed, not offered on this model,\n"
    "wrong kind of image, a file the run writes also used otherwise; 3 the serial\n"
    "port or socket cannot be used (missing, in use, no permission), failed during\n"
    "the run or went away; 4 no box switched on within the wait; 5 bad network\n"
    "settings (also a failed UDP bind, another Morvabox at --box-ip); 6 an image,\n"
    "backup, --log or --events file cannot be read or written (also a log or events\n"
    "file that stopped taking lines); 8 verify: the flash differs from the image;\n"
    "130 stopped by SIGINT, SIGTERM or SIGHUP (in a write phase only once the job\n"
    "has finished, unless a second signal comes).\n"
    "\n"
    "Log lines and status texts go to stdout, errors and warnings to stderr; the\n"
    "progress bar needs a terminal and is fitted to its width (a pipe gets a few\n"
    "progress lines). --events FILE writes the box's events for a machine to read\n"
    "(--events - puts them on stdout and everything else on stderr).\n"
    "\n"
    "Bench:\n"
    "  SLOT PORT BOX-IP COMMAND [ARG] [COMMAND [ARG]] ...\n"
    "is the line of one box in the BENCHFILE of bench BENCHFILE. SLOT names it\n"
    "(letters, digits, - and _; letter case ignored), PORT is as --port takes it,\n"
    "BOX-IP a dotted quad for network mode through --pc-ip or - for the serial line\n"
    "only; blank lines and lines starting with # are skipped, and the commands'\n"
    "files are taken from the bench file's folder. --pc-ip, --yes/--no, --lang,\n"
    "--wait-box, --debug-level, --changed-only and --force apply to every line;\n"
    "--port, --net, --box-ip, --log, --blocks and --model have no place in a bench.\n"
    "Before anything is opened the whole file and the lines that run are checked:\n"
    "exit 2 for a malformed line, a slot, port or box address used twice, a box\n"
    "address without --pc-ip, an --only slot the file lacks, a file one line writes\n"
    "that another use names; 5 for a box address a lone run refuses, a --pc-ip that\n"
    "is not this PC's or whose UDP port 19288 cannot be bound; 6 for a file that\n"
    "cannot be read or written (the bench file, an image, a backup target,\n"
    "--events) or a --log-dir that does not exist; --check ends there with 0.\n"
    "Then each line runs as a lone run of its own, all at once, each box's lines\n"
    "prefixed with its slot; --events gets bench-start, every box's events (slot\n"
    "the bench file's) and bench-end. Exit 0 when every box succeeded, 7 when one\n"
    "failed (its own status is in its box-end), 130 when stopped; the summary\n"
    "then names a command line that runs the failed slots again (--only).";

// The highest value --debug-level accepts; the range check below includes it.
constexpr int kMaxDebugLevel = 4;   // the protocol log's most detailed level

// An option the parser accepts but leaves out of --help; here it is used only for the bench
// child's option.
QCommandLineOption hiddenOption(const QString &name, const QString &description, const QString &value)
{
    QCommandLineOption option(name, description, value);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// Sets the message and returns false, so each refusal below is a single return statement.
bool fail(QString *message, const QString &text)
{
    *message = text;
    return false;
}

} // namespace

// helpAsked is cleared first, so a false return with it still false is an error; out is written
// field by field as the checks pass.
bool parseCliOptions(const QStringList &args, CliOptions *out, QString *message, bool *helpAsked)
{
    *helpAsked = false;
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(kDescription).arg(commandListHelp()));
    // Help and version are plain options here. parse() does not act on them, so the code below
    // turns them into a message with helpAsked set.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the program's version and exit."));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Serial port of the box: a name such as ttyUSB0 or COM1, or a device path such as /dev/pts/3. Required, "
                       "except with inspect and bench."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption net(QStringLiteral("net"),
        QStringLiteral("Network mode: after the attach the box is driven over UDP (port 19288); needs --pc-ip and --box-ip."));
    const QCommandLineOption pcIp(QStringLiteral("pc-ip"),
        QStringLiteral("The PC's own IPv4 address for network mode; must be one of this PC's addresses. With bench, "
                       "for every line that names a box address."),
        QStringLiteral("A"));
    const QCommandLineOption boxIp(QStringLiteral("box-ip"),
        QStringLiteral("The box's IPv4 address for network mode (dotted quad)."), QStringLiteral("B"));
    const QCommandLineOption waitBox(QStringLiteral("wait-box"),
        QStringLiteral("Seconds to wait for the box to be switched on (default 60)."), QStringLiteral("SECONDS"));
    const QCommandLineOption debugLevel(QStringLiteral("debug-level"),
        QStringLiteral("Protocol log detail, 0 (none, as the window) to 4 (every frame); for service work."),
        QStringLiteral("N"));
    const QCommandLineOption lang(QStringLiteral("lang"),
        QStringLiteral("Language of the operator texts: ENG or GER (default: the system's language)."),
        QStringLiteral("ENG|GER"));
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Answer every question of the command with Yes."));
    const QCommandLineOption no(QStringLiteral("no"),
        QStringLiteral("Answer every question of the command with No (also the answer when neither is given)."));
    const QCommandLineOption force(QStringLiteral("force"),
        QStringLiteral("Send an image whose name does not match the model's images (*.bin, *.img; *.nfi on KX4020). "
                       "With --net, also go on when another Morvabox already answers at --box-ip before the connect."));
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Append the run's service record to FILE: a header (version, command line, port, transport, "
                       "images with size and CRC-32), every line the run prints, dated, and a footer (result, exit "
                       "status, elapsed time)."),
        QStringLiteral("FILE"));
    const QCommandLineOption model(QStringLiteral("model"),
        QStringLiteral("For inspect: the model, KX210, KX23xx, SOLAN318 (or \"SOLAN 318\"), KX4000 or KX4020."),
        QStringLiteral("MODEL"));
    const QCommandLineOption changedOnly(QStringLiteral("changed-only"),
        QStringLiteral("flash: compare the flash with the image block by block and write only the blocks that differ "
                       "(not on KX4020)."));
    const QCommandLineOption blocks(QStringLiteral("blocks"),
        QStringLiteral("verify: also list the offsets of the blocks that differ."));
    const QCommandLineOption events(QStringLiteral("events"),
        QStringLiteral("Write what happens to the box to FILE as JSON Lines, each line flushed as it happens: "
                       "box-start, attached, command-start, progress, command-end, box-end, with \"slot\" the --port "
                       "value. FILE is emptied at the start; - is stdout, which then carries the events alone (log "
                       "lines and status texts go to stderr). A run refused before the port opens writes none. "
                       "With bench: bench-start, the boxes' events with \"slot\" their slot, bench-end."),
        QStringLiteral("FILE"));
    const QCommandLineOption logDir(QStringLiteral("log-dir"),
        QStringLiteral("bench: append each box's service record to DIR/SLOT.log, as --log writes it; DIR must exist."),
        QStringLiteral("DIR"));
    const QCommandLineOption only(QStringLiteral("only"),
        QStringLiteral("bench: run just the lines of these slots (comma-separated)."), QStringLiteral("SLOT[,SLOT...]"));
    const QCommandLineOption check(QStringLiteral("check"),
        QStringLiteral("bench: run every check that needs no box, open nothing, and end with 0 or the refusal's status."));
    // Its name comes from kBenchChildOption, and decodeBenchChild() reads its JSON value; it stays
    // hidden because only the bench passes it.
    const QCommandLineOption benchChild = hiddenOption(QLatin1String(kBenchChildOption),
                                                       QStringLiteral("A box of a bench (given by bench itself)."),
                                                       QStringLiteral("JSON"));
    // An option missing from this list is unknown to the parser, and parse() then fails with its
    // error text.
    p.addOptions({help, version, port, net, pcIp, boxIp, waitBox, debugLevel, lang, yes, no, force, log, model,
                  changedOnly, blocks, events, logDir, only, check, benchChild});
    p.addPositionalArgument(QStringLiteral("commands"), QStringLiteral("What to do, in order (see Commands)."),
                            QStringLiteral("COMMAND [ARG] [COMMAND [ARG]] ..."));

    // parse() only reads args and reports unknown options or missing values; it prints nothing and
    // does not exit.
    if (!p.parse(args))
        return fail(message, p.errorText());
    if (p.isSet(help)) {
        *helpAsked = true;
        return fail(message, p.helpText());
    }
    // Reported the same way as help: false with helpAsked set, the text being a version line built
    // from the build's macros.
    if (p.isSet(version)) {
        *helpAsked = true;
        return fail(message, QStringLiteral(MORVAUP_PRODUCT_NAME " command line " MORVAUP_FILE_VERSION "\n"));
    }
    // QCommandLineParser keeps the last of several values: a repeated option
    // that takes one is a mistake (a script's default and the operator's
    // choice both given), not a choice.
    for (const QCommandLineOption *single :
         {&port, &pcIp, &boxIp, &waitBox, &debugLevel, &lang, &log, &model, &events, &logDir, &only, &benchChild})
        if (const QStringList given = p.values(*single); given.size() > 1)
            return fail(message, QStringLiteral("--%1 is given %2 times (%3); it takes one value: give it once.")
                                     .arg(single->names().constFirst())
                                     .arg(given.size())
                                     .arg(given.join(QLatin1String(", "))));
    // Taken as a bench only when there are exactly two words, the first the bench word and the
    // second not empty. Bench alone, or bench with three words, goes to parseCommandList() as
    // commands.
    const QStringList words = p.positionalArguments();
    if (words.size() == 2 && words.first() == QLatin1String(kBenchWord) && !words.last().isEmpty())
        out->benchFile = words.last();
    else if (!parseCommandList(words, &out->commands, message))
        return false;
    if (out->bench()) {
        // What a lone run takes once, a bench file's line gives per box.
        struct NoPlace { const QCommandLineOption *option; const char *instead; };
        // Each option that a bench line gives per box is refused, with what to do instead and the
        // option's first name.
        for (const NoPlace &n : {NoPlace{&port, "each line of the bench file names its box's port"},
                                 NoPlace{&net, "a line that names a box address runs in network mode through --pc-ip"},
                                 NoPlace{&boxIp, "each line of the bench file names its box's address"},
                                 NoPlace{&log, "give --log-dir DIR, and each box's record goes to DIR/SLOT.log"},
                                 NoPlace{&blocks, "for the list of differing blocks run one box alone with verify IMAGE --blocks"},
                                 NoPlace{&model, "it only counts with inspect; a box tells its model itself"}})
            if (p.isSet(*n.option))
                return fail(message, QStringLiteral("--%1 has no place in a bench: %2.")
                                         .arg(n.option->names().constFirst(), QLatin1String(n.instead)));
        // check, log-dir and only are stored only for a bench; the else branch below refuses all
        // three in a lone run.
        out->check = p.isSet(check);
        out->logDir = p.value(logDir);
        // Only an empty value is refused here; whether DIR exists is not checked in this function.
        if (p.isSet(logDir) && out->logDir.isEmpty())
            return fail(message, QStringLiteral("--log-dir wants the name of an existing folder."));
        if (p.isSet(only)) {
            // Split on commas with empty parts kept, so A,,C or a trailing comma yields an empty
            // slot and is refused. A slot given twice passes this check.
            out->only = p.value(only).split(QLatin1Char(','));
            if (out->only.contains(QString()))
                return fail(message, QStringLiteral("--only wants slots separated by commas, such as --only A,C; "
                                                    "\"%1\" has an empty one.").arg(p.value(only)));
        }
    } else {
        // Outside a bench, these three options have nothing to act on and are refused by name.
        for (const QCommandLineOption *benchOption : {&logDir, &only, &check})
            if (p.isSet(*benchOption))
                return fail(message, QStringLiteral("--%1 only counts with bench BENCHFILE.")
                                         .arg(benchOption->names().constFirst()));
    }
    // decodeBenchChild() runs only outside a bench, by short-circuit. Being given on a bench and a
    // value that does not decode both get the same message, telling the operator to leave the
    // option out.
    if (p.isSet(benchChild) && (out->bench() || !decodeBenchChild(p.value(benchChild), &out->child)))
        return fail(message, QStringLiteral("--%1 is given by bench to the runs of its boxes; leave it out.")
                                 .arg(QLatin1String(kBenchChildOption)));
    // "-" is stored as given; the description names it as standard output.
    out->eventsFile = p.value(events);
    if (p.isSet(events) && out->eventsFile.isEmpty())
        return fail(message, QStringLiteral("--events wants a file name, or - for standard output."));
    out->force = p.isSet(force);
    out->changedOnly = p.isSet(changedOnly);
    out->blocks = p.isSet(blocks);
    // True when any parsed command has this kind. A bench parses no commands here, so for a bench
    // the --changed-only check is skipped, and --blocks was already refused above.
    auto given = [out](CommandKind kind) {
        return std::any_of(out->commands.begin(), out->commands.end(), [kind](const CliCommand &c) { return c.kind == kind; });
    };
    // A bench's lines are read later; the bench checks there that one flashes.
    if (out->changedOnly && !out->bench() && !given(CommandKind::Flash))
        return fail(message, QStringLiteral("--changed-only only counts with flash IMAGE."));
    // Only a lone run can reach this with blocks set, since a bench refused --blocks above.
    if (out->blocks && !given(CommandKind::Verify))
        return fail(message, QStringLiteral("--blocks only counts with verify IMAGE."));
    out->logFile = p.value(log);
    if (p.isSet(log) && out->logFile.isEmpty())
        return fail(message, QStringLiteral("--log wants a file name."));
    out->model = p.value(model);
    // In the offline run (inspect, as the messages name it), --model is required, and every option
    // that reaches a box or writes events is refused.
    if (out->offline()) {
        if (out->model.isEmpty())
            return fail(message, QStringLiteral("inspect needs --model MODEL (KX210, KX23xx, SOLAN318, KX4000 or KX4020)."));
        for (const QCommandLineOption *boxOption : {&port, &net, &pcIp, &boxIp, &waitBox, &events})
            if (p.isSet(*boxOption))
                return fail(message, QStringLiteral("inspect works offline: --%1 has no place in it.")
                                         .arg(boxOption->names().constFirst()));
    } else if (p.isSet(model)) {
        return fail(message, QStringLiteral("--model only counts with inspect; a box tells its model itself."));
    }
    // Only a lone run on a box needs --port, and an empty value counts as not given. For a bench
    // or offline run --port was refused above, so the port is stored empty.
    if (!out->offline() && !out->bench() && (!p.isSet(port) || p.value(port).isEmpty()))
        return fail(message, QStringLiteral("--port DEVICE is required."));
    out->port = p.value(port);

    out->useNet = p.isSet(net);
    out->pcIp = p.value(pcIp);
    out->boxIp = p.value(boxIp);
    // Only the presence of both addresses is checked here, not their form.
    if (out->useNet && (out->pcIp.isEmpty() || out->boxIp.isEmpty()))
        return fail(message, QStringLiteral("--net needs --pc-ip and --box-ip."));
    // A bench takes --pc-ip for its lines that name a box address.
    if (!out->useNet && !out->bench() && (p.isSet(pcIp) || p.isSet(boxIp)))
        return fail(message, QStringLiteral("--pc-ip and --box-ip only count with --net."));

    if (p.isSet(waitBox)) {
        bool ok = false;
        // toInt() takes only a whole number, so 1.5 fails to parse, while 0 or -5 parse but fall
        // below 1; all three are refused. Without the option, waitBoxSeconds keeps the value
        // CliOptions holds.
        out->waitBoxSeconds = p.value(waitBox).toInt(&ok);
        if (!ok || out->waitBoxSeconds <= 0)
            return fail(message, QStringLiteral("--wait-box wants a whole number of seconds above 0, not \"%1\".").arg(p.value(waitBox)));
    }
    if (p.isSet(debugLevel)) {
        bool ok = false;
        out->debugLevel = p.value(debugLevel).toInt(&ok);
        // 0 to kMaxDebugLevel inclusive: 4 passes and 5 is refused.
        if (!ok || out->debugLevel < 0 || out->debugLevel > kMaxDebugLevel)
            return fail(message, QStringLiteral("--debug-level wants 0 to %1, not \"%2\".").arg(kMaxDebugLevel).arg(p.value(debugLevel)));
    }
    if (p.isSet(lang)) {
        // Upper-cased before the test, so eng or Ger pass and are stored as ENG or GER.
        out->language = p.value(lang).toUpper();
        if (out->language != QLatin1String("ENG") && out->language != QLatin1String("GER"))
            return fail(message, QStringLiteral("--lang wants ENG or GER, not \"%1\".").arg(p.value(lang)));
    }
    // Both given cannot be answered, so it is refused rather than one winning.
    if (p.isSet(yes) && p.isSet(no))
        return fail(message, QStringLiteral("--yes and --no exclude each other."));
    // With neither option given, the answer is stored as Ask.
    out->answer = p.isSet(yes) ? CliOptions::Answer::Yes : p.isSet(no) ? CliOptions::Answer::No : CliOptions::Answer::Ask;
    return true;
}
