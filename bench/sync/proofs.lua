-- wrk script for the gateway: every request carries a DPoP proof of its own.
-- Thread i reads PREFIX-i.txt (one proof a line) and sends each proof once;
-- once a thread's proofs are used up it sends none, and the gateway refuses.
--   wrk ... -s proofs.lua URL -- PREFIX "DPoP <token>"
local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

function init(args)
  proofs = {}
  for line in io.lines(args[1] .. "-" .. id .. ".txt") do
    proofs[#proofs + 1] = line
  end
  authorization = args[2]
  used = 0
  short = 0
end

function request()
  local proof = proofs[used + 1]
  if proof == nil then
    short = short + 1
    return wrk.format("GET", nil, { Authorization = authorization })
  end
  used = used + 1
  return wrk.format("GET", nil, { Authorization = authorization, DPoP = proof })
end

function done(summary, latency, requests)
  local all, missing = 0, 0
  for _, thread in ipairs(threads) do
    all = all + thread:get("used")
    missing = missing + thread:get("short")
  end
  io.write(string.format("proofs used %d, short %d\n", all, missing))
end
