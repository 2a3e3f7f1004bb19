// Runs the example polkit rule as polkitd would, with stand-ins for polkit, the action and the
// subject, and checks what it allows. Usage: node check_rule.js RULE-FILE
"use strict";
const fs = require("fs");
const vm = require("vm");
const assert = require("assert");

const Result = { YES: "yes", NO: "no", NOT_HANDLED: null };
const rules = [];
const polkit = { Result, addRule: (rule) => rules.push(rule) };
vm.runInNewContext(fs.readFileSync(process.argv[2], "utf8"), { polkit });
assert.strictEqual(rules.length, 1, "the file adds one rule");

// What polkitd answers: the first rule that handles the request, or nothing.
function decide(id, details, user, groups) {
    const action = { id, lookup: (key) => details[key] };
    const subject = { user, isInGroup: (name) => groups.includes(name) };
    for (const rule of rules) {
        const result = rule(action, subject);
        if (result !== Result.NOT_HANDLED && result !== undefined)
            return result;
    }
    return Result.NOT_HANDLED;
}

const operator = ["operator", ["operator", "vesperkeep"]];
const outsider = ["guest", ["guest", "users"]];
const manage = "org.freedesktop.systemd1.manage-units";
const cases = [
    ["stop a named unit", manage, { unit: "mariadb.service", verb: "stop" }, operator, "yes"],
    ["start a named unit", manage, { unit: "postgresql.service", verb: "start" }, operator, "yes"],
    ["stop another unit", manage, { unit: "sshd.service", verb: "stop" }, operator, null],
    ["restart a named unit", manage, { unit: "mysql.service", verb: "restart" }, operator, null],
    ["a user outside the group", manage, { unit: "mariadb.service", verb: "stop" }, outsider, null],
    ["power off beside other sessions", "org.freedesktop.login1.power-off-multiple-sessions", {},
     operator, "yes"],
    ["power off past inhibitors", "org.freedesktop.login1.power-off-ignore-inhibit", {}, operator,
     "yes"],
    ["power off, outside the group", "org.freedesktop.login1.power-off-ignore-inhibit", {},
     outsider, null],
    ["reboot", "org.freedesktop.login1.reboot-multiple-sessions", {}, operator, null],
    ["manage unit files", "org.freedesktop.systemd1.manage-unit-files", {}, operator, null],
];
let failed = 0;
for (const [name, id, details, [user, groups], expected] of cases) {
    const got = decide(id, details, user, groups);
    if (got !== expected) {
        console.log(`FAILED: ${name}: ${got}, expected ${expected}`);
        ++failed;
    }
}
console.log(`${cases.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
