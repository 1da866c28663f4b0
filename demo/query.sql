-- Transfers ready to be sent, oldest first.
select id, created, payee, account, amount, currency
from transfers
where status = 'ready'
order by created
