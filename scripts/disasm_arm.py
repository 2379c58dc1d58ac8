# SPDX-License-Identifier: BSD-3-Clause
"""The 64-bit Arm side of scripts/disasm_check.py: every mnemonic, as aarch64-linux-gnu-objdump
names it, that the project's code may hold, by the extension whose HWCAP bit vouches for it, and
what an instruction between the sweep's counter reads may be there for.

Armv8.0-A with floating point and Advanced SIMD is every build's baseline. An instruction in no
list here fails the check, so a new one is classified by hand, never guessed. Where an operand
decides (PMULL's 64-bit form, SVE's z and p registers), the rule is written beside the list.
"""
import re

from crcpop_tools import hwcap
from disasm_listing import CounterReads, Instruction

EXTENSIONS = hwcap.EXTENSIONS
BASELINE_NAME = "ASIMD"

CONDITIONS = "eq ne cs hs cc lo mi pl vs vc hi ls ge lt gt le al nv".split()

# Armv8.0-A: the base instructions, their aliases as objdump prints them, floating point, and
# the hint-space instructions that run as NOP where their feature is missing (BTI, PAC's *SP
# forms, CSDB).
BASE = frozenset(
    """
    adc adcs add adds adr adrp and ands asr asrv at b bfc bfi bfm bfxil bic bics bl blr br brk
    cbnz cbz ccmn ccmp cinc cinv clrex cls clz cmn cmp cneg csel cset csetm csinc csinv csneg dc
    dcps1 dcps2 dcps3 dmb drps dsb eon eor eret extr hint hlt hvc ic isb ldar ldarb ldarh ldaxp
    ldaxr ldaxrb ldaxrh ldnp ldp ldpsw ldr ldrb ldrh ldrsb ldrsh ldrsw ldtr ldtrb ldtrh ldtrsb
    ldtrsh ldtrsw ldur ldurb ldurh ldursb ldursh ldursw ldxp ldxr ldxrb ldxrh lsl lslv lsr lsrv
    madd mneg mov movk movn movz mrs msr msub mul mvn neg negs ngc ngcs nop orn orr prfm prfum
    rbit ret rev rev16 rev32 rev64 ror rorv sbc sbcs sbfiz sbfm sbfx sdiv sev sevl smaddl smc
    smnegl smsubl smulh smull stlr stlrb stlrh stlxp stlxr stlxrb stlxrh stnp stp str strb strh
    sttr sttrb sttrh stur sturb sturh stxp stxr stxrb stxrh sub subs svc sxtb sxth sxtw sys sysl
    tbnz tbz tlbi tst ubfiz ubfm ubfx udf udiv umaddl umnegl umsubl umulh umull uxtb uxth wfe wfi
    yield bti csdb paciasp pacibsp autiasp autibsp paciaz pacibz autiaz autibz xpaclri esb psb
    tsb
    """.split()
    + ["b." + c for c in CONDITIONS])

FP = frozenset(
    """
    fabs fadd fccmp fccmpe fcmp fcmpe fcsel fcvt fcvtas fcvtau fcvtms fcvtmu fcvtns fcvtnu fcvtps
    fcvtpu fcvtzs fcvtzu fdiv fmadd fmax fmaxnm fmin fminnm fmov fmsub fmul fneg fnmadd fnmsub
    fnmul frinta frinti frintm frintn frintp frintx frintz fsqrt fsub scvtf ucvtf
    """.split())

ASIMD = frozenset(
    """
    abs add addhn addhn2 addp addv and bic bif bit bsl cls clz cmeq cmge cmgt cmhi cmhs cmle cmlt
    cmtst cnt dup eor ext fabd fabs facge facgt fadd faddp fcmeq fcmge fcmgt fcmle fcmlt fcvtas
    fcvtau fcvtl fcvtl2 fcvtms fcvtmu fcvtn fcvtn2 fcvtns fcvtnu fcvtps fcvtpu fcvtxn fcvtxn2
    fcvtzs fcvtzu fdiv fmax fmaxnm fmaxnmp fmaxnmv fmaxp fmaxv fmin fminnm fminnmp fminnmv fminp
    fminv fmla fmls fmov fmul fmulx fneg frecpe frecps frecpx frinta frinti frintm frintn frintp
    frintx frintz frsqrte frsqrts fsqrt fsub ins ld1 ld1r ld2 ld2r ld3 ld3r ld4 ld4r mla mls mov
    movi mul mvn mvni neg not orn orr pmul pmull pmull2 raddhn raddhn2 rbit rev16 rev32 rev64
    rshrn rshrn2 rsubhn rsubhn2 saba sabal sabal2 sabd sabdl sabdl2 sadalp saddl saddl2 saddlp
    saddlv saddw saddw2 scvtf shadd shl shll shll2 shrn shrn2 shsub sli smax smaxp smaxv smin
    sminp sminv smlal smlal2 smlsl smlsl2 smov smull smull2 sqabs sqadd sqdmlal sqdmlal2 sqdmlsl
    sqdmlsl2 sqdmulh sqdmull sqdmull2 sqneg sqrdmulh sqrshl sqrshrn sqrshrn2 sqrshrun sqrshrun2
    sqshl sqshlu sqshrn sqshrn2 sqshrun sqshrun2 sqsub sqxtn sqxtn2 sqxtun sqxtun2 srhadd sri
    srshl srshr srsra sshl sshll sshll2 sshr ssra ssubl ssubl2 ssubw ssubw2 st1 st2 st3 st4 sub
    subhn subhn2 suqadd sxtl sxtl2 tbl tbx trn1 trn2 uaba uabal uabal2 uabd uabdl uabdl2 uadalp
    uaddl uaddl2 uaddlp uaddlv uaddw uaddw2 ucvtf uhadd uhsub umax umaxp umaxv umin uminp uminv
    umlal umlal2 umlsl umlsl2 umov umull umull2 uqadd uqrshl uqrshrn uqrshrn2 uqshl uqshrn
    uqshrn2 uqsub uqxtn uqxtn2 urecpe urhadd urshl urshr ursqrte ursra ushl ushll ushll2 ushr
    usqadd usra usubl usubl2 usubw usubw2 uxtl uxtl2 uzp1 uzp2 xtn xtn2 zip1 zip2
    """.split())

BASELINE = BASE | FP | ASIMD

# Beyond the baseline, by the catalogue's name of the extension whose HWCAP bit vouches for
# them. CRC32's are named in full; PMULL and PMULL2 are the baseline's 8-bit polynomial multiply
# unless the destination is one 128-bit element (.1q), the 64-bit form that needs PMULL.
CRC32 = frozenset("crc32b crc32h crc32w crc32x crc32cb crc32ch crc32cw crc32cx".split())
SHA3 = frozenset("eor3 bcax rax1 xar".split())

# SVE: any instruction with a z (vector) or p (predicate) register operand, and these, which
# have neither (they count or step by the vector length, or end a loop).
SVE_SCALAR = frozenset(
    ["rdvl", "addvl", "addpl", "ctermeq", "ctermne", "setffr"]
    + [op + size for op in ("cnt", "inc", "dec", "sqinc", "sqdec", "uqinc", "uqdec") for size in "bhwd"])
# SVE2's own, recognised on z registers so that they need SVE2 and not SVE alone (EOR3, BCAX
# and XAR on z registers are SVE2's; on v registers SHA3's). Many share a name with an Advanced
# SIMD instruction, which is why only an instruction on SVE registers is looked up here.
SVE2_ONLY = frozenset(
    """
    adclb adclt addhnb addhnt addp bcax bsl bsl1n bsl2n cadd cdot cmla eor3 eorbt eortb ext
    histcnt histseg ldnt1b ldnt1d ldnt1h ldnt1sb ldnt1sh ldnt1sw ldnt1w match nbsl nmatch pmul
    pmullb pmullt raddhnb raddhnt rshrnb rshrnt rsubhnb rsubhnt saba sabalb sabalt sabdlb sabdlt
    sadalp saddlb saddlbt saddlt saddwb saddwt sbclb sbclt shadd shrnb shrnt shsub shsubr sli
    smaxp sminp smlalb smlalt smlslb smlslt smulh smullb smullt splice sqabs sqadd sqcadd
    sqdmlalb sqdmlalbt sqdmlalt sqdmlslb sqdmlslbt sqdmlslt sqdmulh sqdmullb sqdmullt sqneg
    sqrdcmlah sqrdmlah sqrdmlsh sqrdmulh sqrshl sqrshlr sqrshrnb sqrshrnt sqrshrunb sqrshrunt
    sqshlr sqshlu sqshrnb sqshrnt sqshrunb sqshrunt sqsub sqsubr sqxtnb sqxtnt sqxtunb sqxtunt
    srhadd sri srshl srshlr srshr srsra sshllb sshllt ssra ssublb ssublbt ssublt ssubltb ssubwb
    ssubwt stnt1b stnt1d stnt1h stnt1w subhnb subhnt suqadd tbx uaba uabalb uabalt uabdlb uabdlt
    uadalp uaddlb uaddlt uaddwb uaddwt uhadd uhsub uhsubr umaxp uminp umlalb umlalt umlslb
    umlslt umulh umullb umullt uqadd uqrshl uqrshlr uqrshrnb uqrshrnt uqshl uqshlr uqshrnb
    uqshrnt uqsub uqsubr uqxtnb uqxtnt urecpe urhadd urshl urshlr urshr ursqrte ursra ushllb
    ushllt usqadd usra usublb usublt usubwb usubwt whilege whilegt whilehi whilehs whilerw
    whilewr xar
    """.split())
# Names SVE itself has too (in a predicated or destructive form, or unpredicated on whole
# vectors): the text alone does not tell the two apart, so these pass as SVE's.
SVE_ALSO = frozenset("ext splice smulh umulh sqadd uqadd sqsub uqsub".split())
# On SVE registers, extensions beyond SVE2 that no catalogue entry can need: SVE2's AES, SM4,
# SHA3 and bit-permute instructions, and the BF16, I8MM and matrix ones.
SVE_FORBIDDEN = frozenset(
    """
    aesd aese aesimc aesmc sm4e sm4ekey rax1 bdep bext bgrp bfcvt bfcvtnt bfdot bfmlalb bfmlalt
    bfmmla smmla ummla usmmla usdot sudot fmmla
    """.split())

# Extensions no catalogue entry can need, recognised so that they fail wherever they stand.
FORBIDDEN = {
    "AES": "aese aesd aesmc aesimc",
    "SHA1/SHA2": "sha1c sha1h sha1m sha1p sha1su0 sha1su1 sha256h sha256h2 sha256su0 sha256su1",
    "SHA512": "sha512h sha512h2 sha512su0 sha512su1",
    "SM3/SM4": "sm3partw1 sm3partw2 sm3ss1 sm3tt1a sm3tt1b sm3tt2a sm3tt2b sm4e sm4ekey",
    "LSE atomics": " ".join(
        [op + order + size for op in ("ldadd", "ldclr", "ldeor", "ldset", "ldsmax", "ldsmin", "ldumax",
                                      "ldumin", "swp", "cas", "stadd", "stclr", "steor", "stset", "stsmax",
                                      "stsmin", "stumax", "stumin")
         for order in ("", "a", "l", "al") for size in ("", "b", "h")]
        + ["casp", "caspa", "caspl", "caspal"]),
    "dot product": "sdot udot usdot sudot",
    "RDM": "sqrdmlah sqrdmlsh",
    "FCMA": "fcmla fcadd",
    "JSCVT": "fjcvtzs",
    "RCPC": "ldapr ldaprb ldaprh ldapur ldapurb ldapurh ldapursb ldapursh ldapursw stlur stlurb stlurh",
    "BF16": "bfcvt bfcvtn bfcvtn2 bfdot bfmlalb bfmlalt bfmmla",
    "I8MM": "smmla ummla usmmla",
    "FRINTTS": "frint32x frint32z frint64x frint64z",
    "FlagM": "cfinv rmif setf8 setf16 axflag xaflag",
    "PAuth": "pacia pacib pacda pacdb autia autib autda autdb paciza pacizb pacdza pacdzb autiza autizb "
             "autdza autdzb xpaci xpacd pacga braa brab blraa blrab braaz brabz blraaz blrabz retaa retab "
             "eretaa eretab ldraa ldrab",
    "MTE": "irg gmi addg subg subp subps stg stzg st2g stz2g stgp ldg stgm stzgm ldgm",
    "SB": "sb",
    "SME": "smstart smstop",
}
FORBIDDEN_OF = {m: ext for ext, names in FORBIDDEN.items() for m in names.split()}

SVE_REGISTER = re.compile(r"\b(?:z(?:[0-9]|[12][0-9]|3[01])|p(?:[0-9]|1[0-5]))(?:\.[bhsdq]|/[zm])?\b")
SIMD_FP_REGISTER = re.compile(
    r"\b(?:v(?:[0-9]|[12][0-9]|3[01])(?:\.\w+)?|[qdshb](?:[0-9]|[12][0-9]|3[01]))\b")


ADDRESS = re.compile(r"^[0-9a-f]+\s+<[^>]*>$")


def operand_text(insn: Instruction) -> str:
    """The operands but the addresses objdump shows with their symbol (a branch's target, ADRP's
    page), whose hexadecimal digits may read as a register's name ("b8")."""
    return " ".join(op for op in insn.operands if not ADDRESS.match(op))


def is_sve(insn: Instruction) -> bool:
    return bool(SVE_REGISTER.search(operand_text(insn))) or insn.mnemonic in SVE_SCALAR


def classify(insn: Instruction) -> tuple[str, frozenset[str], str]:
    """(kind, extensions, what) for an instruction: kind 'baseline', 'extensions', 'forbidden' or
    'unknown', as disasm_check's Needs holds them."""
    m, ops = insn.mnemonic, insn.operands
    if is_sve(insn):
        if m in SVE_FORBIDDEN:
            return "forbidden", frozenset(), "SVE instruction of an extension no catalogue entry can need"
        if m in SVE2_ONLY and m not in SVE_ALSO:
            return "extensions", frozenset({"SVE", "SVE2"}), "SVE2"
        return "extensions", frozenset({"SVE"}), "SVE"
    if m in FORBIDDEN_OF:
        return "forbidden", frozenset(), f"{FORBIDDEN_OF[m]} instruction, which no catalogue entry can need"
    if m in CRC32:
        return "extensions", frozenset({"CRC32"}), "CRC32"
    if m in ("pmull", "pmull2") and ops and ops[0].endswith(".1q"):
        return "extensions", frozenset({"PMULL"}), "PMULL"
    if m in SHA3:
        return "extensions", frozenset({"SHA3"}), "SHA3"
    if m in BASELINE:
        return "baseline", frozenset(), ""
    return "unknown", frozenset(), ""


def is_vector(insn: Instruction) -> bool:
    """Uses a SIMD&FP, SVE vector or predicate register."""
    text = operand_text(insn)
    return bool(SIMD_FP_REGISTER.search(text) or SVE_REGISTER.search(text)) or insn.mnemonic in SVE_SCALAR


# --- The sweep's timed intervals ---------------------------------------------------------------
# crcpop::sweep::time_{call,batch,chain}_cntvct: ISB;MRS CNTVCT_EL0;ISB, the kernel call (in
# batch, the loop of calls whose results are folded into one register; in chain, the loop of
# calls each given the register the one before returned), ISB;MRS CNTVCT_EL0.
COUNTER_READ = "mrs cntvct_el0"
SWEEP_TIMERS: CounterReads = {"cntvct": (("isb", COUNTER_READ, "isb"), ("isb", COUNTER_READ))}
SWEEP_TIMING = re.compile(r"^crcpop::sweep::time_(?:copy_)?(call|batch|chain)_(cntvct)$")
# A call's result, and a register form's first argument: the procedure call standard puts both
# in w0.
RESULT_REGISTERS = ("w0", "x0")
# A copy's register argument, after its destination, source and length.
COPY_REGISTER_ARGUMENT = "w3"

GENERAL_REGISTER = re.compile(r"^(?:[wx](?:[0-9]|[12][0-9]|30)|[wx]zr|w?sp)$")
STACK_MEMORY = re.compile(r"^\[sp(?:, #-?(?:0x[0-9a-f]+|\d+))?\]!?$")
IMMEDIATE = re.compile(r"^#-?(?:0x[0-9a-f]+|\d+)$")
BRANCHES = frozenset(["b", "bl", "br", "blr", "ret", "cbz", "cbnz", "tbz", "tbnz", "brk", "udf", "svc"]
                     + ["b." + c for c in CONDITIONS])


def token(insn: Instruction) -> str:
    """The name a sequence of counter reads is matched on: the mnemonic, and for MRS the
    register it reads."""
    if insn.mnemonic == "mrs" and len(insn.operands) == 2:
        return "mrs " + insn.operands[1]
    return insn.mnemonic


def is_counter_read(insn: Instruction) -> bool:
    return token(insn) == COUNTER_READ


def is_branch(insn: Instruction) -> bool:
    return insn.mnemonic in BRANCHES


def is_call(insn: Instruction) -> bool:
    return insn.mnemonic in ("bl", "blr")


def is_register(op: str) -> bool:
    return bool(GENERAL_REGISTER.match(op))


def is_padding(insn: Instruction) -> bool:
    return insn.mnemonic == "nop"


def interval_role(insn: Instruction) -> str | None:
    """What an instruction between the counter reads is there for, or None when it has no
    business there: the call through a register, and the moves that pass its arguments and keep
    the readings (register to register, an immediate, or a slot of the stack)."""
    m, ops = insn.mnemonic, insn.operands
    if m == "blr" and len(ops) == 1 and is_register(ops[0]):
        return "indirect call"
    if m in ("mov", "movz", "movn") and len(ops) == 2 and is_register(ops[0]) and (
            is_register(ops[1]) or IMMEDIATE.match(ops[1])):
        return "zeroing" if ops[1] in ("wzr", "xzr", "#0", "#0x0") else "move"
    if m in ("str", "stp", "ldr", "ldp") and ops and STACK_MEMORY.match(ops[-1]) and all(
            is_register(op) for op in ops[:-1]):
        return "move"
    return None


def loop_role(insn: Instruction, mode: str = "batch") -> str | None:
    """Beyond interval_role's, what a batch loop may hold: folding each result into the mismatch
    register and counting the calls; a chain loop only the count, its results going on as
    arguments."""
    m, ops = insn.mnemonic, insn.operands
    if mode == "batch" and m in ("eor", "orr") and len(ops) == 3 and all(is_register(op) for op in ops):
        return "fold"
    if m in ("sub", "subs", "add", "adds") and len(ops) == 3 and is_register(ops[0]) and is_register(ops[1]) \
            and IMMEDIATE.match(ops[2]):
        return "count"
    if m in ("cmp", "cmn") and len(ops) == 2 and is_register(ops[0]) and (
            is_register(ops[1]) or IMMEDIATE.match(ops[1])):
        return "count"
    return None


def is_backward_branch(insn: Instruction) -> bool:
    """A conditional branch that can close the loop of calls."""
    return insn.mnemonic.startswith("b.") or insn.mnemonic in ("cbz", "cbnz", "tbz", "tbnz")


def written_registers(insn: Instruction) -> list[str]:
    """The general registers an instruction of a timed interval writes (a store, a compare and
    a branch write none; a call is left to the caller)."""
    m, ops = insn.mnemonic, insn.operands
    if m in ("str", "stp", "cmp", "cmn", "tst") or is_branch(insn):
        return []
    if m in ("ldr", "ldp"):
        return [op for op in ops[:-1] if is_register(op)]
    return [ops[0]] if ops and is_register(ops[0]) else []


def register_number(op: str) -> str:
    """x4 and w4 name one register."""
    return op[1:] if is_register(op) and op[0] in "wx" and op[1:].isdigit() else op


def passes_on(loop: list[Instruction], copy: bool = False) -> bool:
    """Whether a chain's loop gives each call the register the call before returned. A kernel's
    register form takes it in w0, where the result comes back: either nothing in the loop but the
    call writes w0, or every write of it moves in a register whose only writes in the loop move
    the result out of w0 (where the compiler keeps it across the loop's other work). A copy takes
    it in w3, which the call does not keep: the loop must write it, and only so."""
    result = register_number(RESULT_REGISTERS[0])

    def writes(insn: Instruction, number: str) -> bool:
        return not is_call(insn) and number in (register_number(r) for r in written_registers(insn))

    def moves_of_result(number: str) -> bool:
        kept = [k for k in loop if writes(k, number)]
        return bool(kept) and all(k.mnemonic == "mov" and len(k.operands) == 2 and is_register(k.operands[1])
                                  and register_number(k.operands[1]) == result for k in kept)

    argument = register_number(COPY_REGISTER_ARGUMENT) if copy else result
    into = [insn for insn in loop if writes(insn, argument)]
    if copy and not into:
        return False
    for insn in into:
        if insn.mnemonic != "mov" or len(insn.operands) != 2 or not is_register(insn.operands[1]):
            return False
        source = register_number(insn.operands[1])
        if not (copy and source == result) and not moves_of_result(source):
            return False
    return True
